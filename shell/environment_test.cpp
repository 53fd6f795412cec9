/*
 * Checks how variables become start-up values, using a map in place of the process environment so
 * that no test depends on the machine's own variables. Rows run through read_startup_values as a
 * whole, which covers defaults, trimming and host extraction together.
 */
#include "shell/environment.hpp"

#include <gtest/gtest.h>

#include <map>

#include "shell/config.hpp"

namespace fq::shell {
namespace {

// The returned reader owns the map, so it stays valid after the caller's temporary is gone.
EnvReader table(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// "bad\xff" is not valid UTF-8 and falls back to the default, while an empty value is kept. A sync
// address without "://" gives an empty host instead of the default one. The expected literals
// repeat the built-in addresses, so changing those in the configuration means changing these rows.
TEST(Environment, ServiceAndSyncValues) {
  const struct {
    std::map<std::string, std::string> env;
    std::string base_url;
    std::string sync_host;
  } cases[] = {
      {{{"NOTES_SERVER", "https://example.test///"}}, "https://example.test", "sync.fernquill.app"},
      {{{"NOTES_SERVER", ""}}, "", "sync.fernquill.app"},
      {{{"NOTES_SERVER", "https://x.test/base/"}}, "https://x.test/base", "sync.fernquill.app"},
      {{{"NOTES_SERVER", "bad\xff"}}, "https://fernquill.app", "sync.fernquill.app"},
      {{{"NOTES_SYNC", "http://localhost:8080/"}}, "https://fernquill.app", "localhost:8080"},
      {{{"NOTES_SYNC", "https://sync.example.org/ws"}},
       "https://fernquill.app",
       "sync.example.org"},
      {{{"NOTES_SYNC", "sync.example.org"}}, "https://fernquill.app", ""},
      {{{"NOTES_SYNC", ""}}, "https://fernquill.app", ""},
      {{{"NOTES_SYNC", "wss://a.b:9"}}, "https://fernquill.app", "a.b:9"},
      {{}, std::string(config::default_service_url()), "sync.fernquill.app"},
  };
  for (const auto& c : cases) {
    const StartupValues v = read_startup_values(table(c.env));
    EXPECT_EQ(v.service_base_url, c.base_url);
    EXPECT_EQ(v.sync_host, c.sync_host);
  }
}

// The port must survive into both sources. The second check pins the whole policy text, so any
// edit to a directive has to be repeated here.
TEST(Environment, PolicyNamesTheSyncHostTwice) {
  const StartupValues v = read_startup_values(table({{"NOTES_SYNC", "http://localhost:8080/"}}));
  EXPECT_NE(v.content_security_policy.find(
                "connect-src 'self' https://localhost:8080 wss://localhost:8080 blob: data:;"),
            std::string::npos);
  EXPECT_EQ(content_security_policy(""),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; "
            "connect-src 'self' https:// wss:// blob: data:; img-src 'self' data: blob: https:; "
            "media-src 'self' data: blob:; frame-src 'self' blob:; style-src 'self' "
            "'unsafe-inline'; font-src 'self' data:; object-src 'none'; base-uri 'self'; "
            "form-action 'self'");
}

// "abc" shows that no number is required; "\xc3" starts a two-byte UTF-8 sequence without its
// second byte, so it counts as unset.
TEST(Environment, DebugPortIsPassedOnUnchecked) {
  EXPECT_EQ(read_startup_values(table({{"NOTES_DEBUG_PORT", "abc"}})).debug_port, "abc");
  EXPECT_EQ(read_startup_values(table({})).debug_port, std::nullopt);
  EXPECT_EQ(read_startup_values(table({{"NOTES_DEBUG_PORT", "\xc3"}})).debug_port, std::nullopt);
}

}  // namespace
}  // namespace fq::shell
