// The GTK-free parts of the desktop platform.
#include <gtest/gtest.h>

#include "platform/linux/languages.hpp"
#include "platform/linux/request_uri.hpp"

namespace fq::platform::gtk {
namespace {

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
  for (const auto& c : cases) EXPECT_EQ(local_origin_form(c.uri), c.form) << c.uri;
}

TEST(Languages, GlibNamesBecomeLanguageTags) {
  const std::vector<std::string> names{"ru_RU.UTF-8", "ru_RU", "ru.UTF-8", "ru",   "sr@latin",
                                       "en_US",       "ru",    "C",        "POSIX"};
  EXPECT_EQ(language_tags(names), (std::vector<std::string>{"ru-RU", "ru", "en-US"}));
  EXPECT_TRUE(language_tags(std::vector<std::string>{"C"}).empty());
}

}  // namespace
}  // namespace fq::platform::gtk
