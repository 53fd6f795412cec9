// The GTK-free parts of the desktop platform.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/linux/languages.hpp"
#include "platform/linux/request_uri.hpp"
#include "platform/linux/software_drawing.hpp"

namespace fq::platform::gtk {
namespace {

// Each row pairs an address with the origin form expected, or nothing when it must be refused.
// Scheme and host match in any case, an escaped path such as /a/%2e%2e/b is passed on undecoded,
// and a port or a longer host name makes it another origin.
TEST(RequestUri, OriginFormOfTheLocalOrigin) {
  const struct {
    std::string_view uri;
    std::optional<std::string> form;
  } cases[] = {
      {"fernquill://localhost/", "/"},
      {"fernquill://localhost", "/"},
      {"fernquill://localhost?x=1", "/?x=1"},
      {"fernquill://localhost/api/notes?q=a%20b&x", "/api/notes?q=a%20b&x"},
      {"fernquill://localhost/a/%2e%2e/b", "/a/%2e%2e/b"},
      {"fernquill://localhost/p#frag", "/p"},
      {"FERNQUILL://LocalHost/p", "/p"},
      {"fernquill://auth/callback?code=x", std::nullopt},
      {"fernquill://localhost.example/", std::nullopt},
      {"fernquill://localhost:8080/", std::nullopt},
      {"https://localhost/", std::nullopt},
  };
  // The address is streamed into the failure message, since the line number is the same for every
  // row.
  for (const auto& c : cases) EXPECT_EQ(local_origin_form(c.uri), c.form) << c.uri;
}

// Encoding suffixes are cut before duplicates are dropped, so ru_RU.UTF-8 and ru_RU give one
// ru-RU, placed where it first appeared. The sr@latin, C and POSIX entries give no tag.
TEST(Languages, GlibNamesBecomeLanguageTags) {
  const std::vector<std::string> names{"ru_RU.UTF-8", "ru_RU", "ru.UTF-8", "ru",   "sr@latin",
                                       "en_US",       "ru",    "C",        "POSIX"};
  EXPECT_EQ(language_tags(names), (std::vector<std::string>{"ru-RU", "ru", "en-US"}));
  EXPECT_TRUE(language_tags(std::vector<std::string>{"C"}).empty());
}

TEST(SoftwareDrawing, SwitchesOnlyWithoutARenderNodeAndNeverOverTheUsersChoice) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  const fs::path dri = fs::temp_directory_path() / ("fq-dri-" + std::to_string(::getpid()));
  fs::create_directories(dri);
  // A card node alone does not count as a render node, so the first two cases still switch.
  std::ofstream(dri / "card0").put('x');
  const auto reset = [] {
    ::unsetenv("GDK_GL");
    ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  };
  using Names = std::vector<std::string>;

  reset();
  EXPECT_EQ(prefer_plain_drawing(dri), (Names{"GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER"}));
  EXPECT_STREQ(std::getenv("GDK_GL"), "disable");
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_EQ(own_drawing_variables(), (Names{"GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER"}));

  reset();
  ::setenv("GDK_GL", "gles", 1);
  // Only the variable that was unset is reported and changed; the user's gles stays.
  EXPECT_EQ(prefer_plain_drawing(dri), (Names{"WEBKIT_DISABLE_DMABUF_RENDERER"}));
  EXPECT_STREQ(std::getenv("GDK_GL"), "gles");

  reset();
  std::ofstream(dri / "renderD128").put('x');
  EXPECT_TRUE(prefer_plain_drawing(dri).empty());
  EXPECT_EQ(std::getenv("GDK_GL"), nullptr);
  EXPECT_TRUE(prefer_plain_drawing(dri / "missing").size() == 2);  // no /dev/dri at all

  // The call on the missing directory has just set both variables again, and later tests in this
  // process would inherit them.
  reset();
  fs::remove_all(dri);
}

}  // namespace
}  // namespace fq::platform::gtk
