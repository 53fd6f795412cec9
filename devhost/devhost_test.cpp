// Runs the real development host and talks to it over HTTP.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devhost/testing/devhost_process.hpp"

namespace {

namespace http = boost::beast::http;
namespace fs = std::filesystem;
using fq::devhost::testing::DevhostProcess;

// One host process serves all tests of this suite, so a test must not leave it in a state that
// another cannot bear.
class Devhost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps two runs at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("fq-devhost-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    process_ = std::make_unique<DevhostProcess>(FQ_DEVHOST_PATH, root_, "http://127.0.0.1:9");
    // The key and port below are read only once the host is known to have started.
    ASSERT_TRUE(process_->started()) << process_->url();
    key_ = process_->key();
    port_ = std::to_string(process_->port());
  }
  static void TearDownTestSuite() {
    // The host goes first, so its folder is not removed from under it.
    process_.reset();
    fs::remove_all(root_);
  }

  static http::response<http::string_body> get(const std::string& target, const std::string& host,
                                               const std::string& cookie = {},
                                               http::verb verb = http::verb::get) {
    return process_->request(verb, target, host, cookie);
  }

  std::string host() const { return process_->host(); }

  static inline std::unique_ptr<DevhostProcess> process_;
  static inline fs::path root_;
  static inline std::string port_, key_;
};

TEST_F(Devhost, KeyGrantsACookieAndIsHiddenFromTheRouter) {
  // The first visit carries the key in the query, so the answer must hand out the cookie for later
  // ones.
  const auto first = get("/?key=" + key_, host());
  EXPECT_EQ(first.result_int(), 200);
  EXPECT_EQ(first[http::field::set_cookie],
            process_->cookie() + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_NE(first.body().find("<div id=\"root\">"), std::string::npos);
  EXPECT_NE(first["Content-Security-Policy"].find("https://127.0.0.1:10"), std::string::npos);

  // The cookie alone opens a page now, and since no key came in the query no new cookie is set. An
  // absent field reads as an empty string.
  const auto later = get("/settings", host(), process_->cookie());
  EXPECT_EQ(later.result_int(), 200);
  EXPECT_EQ(later[http::field::set_cookie], "");
}

TEST_F(Devhost, RefusesStrangersAndForeignHosts) {
  // No key, a wrong key in the query and a wrong key in the cookie are all refused alike with 403.
  EXPECT_EQ(get("/", host()).result_int(), 403);
  EXPECT_EQ(get("/?key=nope", host()).result_int(), 403);
  EXPECT_EQ(get("/", host(), "fq_devhost_" + port_ + "=nope").result_int(), 403);
  // The key is right here and only the name is foreign, so 421 shows that the Host check does not
  // yield to a valid key.
  EXPECT_EQ(get("/?key=" + key_, "evil.example:" + port_).result_int(), 421);
  EXPECT_EQ(get("/?key=" + key_, "localhost:" + port_).result_int(), 200);
  EXPECT_EQ(get("/?key=" + key_, "127.0.0.1:" + port_).result_int(), 200);
}

TEST_F(Devhost, RoutesShellEndpointsAndTheProxy) {
  const std::string cookie = process_->cookie();
  // The service address points at a closed port: the proxy answers by itself.
  const auto proxied = get("/api/notes", host(), cookie);
  // Only success is ruled out, as the exact error for an unreachable service is not what this test
  // is about.
  EXPECT_NE(proxied.result_int(), 200);
  EXPECT_EQ(get("/_shell/offline", host(), cookie)[http::field::content_type],
            "application/json; charset=utf-8");
  // HEAD must give the same status and type as a GET of the page would.
  const auto head = get("/index.html", host(), cookie, http::verb::head);
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_EQ(head[http::field::content_type], "text/html");
}

TEST_F(Devhost, ManyRequestsAtOnce) {
  std::vector<std::thread> threads;
  // The threads only count their successes; the single check is made after all of them have been
  // joined, when the counter is final.
  std::atomic<int> ok{0};
  for (int i = 0; i < 64; ++i)
    threads.emplace_back([&] {
      if (get("/assets/missing.js", host(), process_->cookie()).result_int() == 200) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 64);
}

}  // namespace
