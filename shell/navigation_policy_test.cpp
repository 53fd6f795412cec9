#include "shell/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace fq::shell {
namespace {

using enum NavigationDecision;

TEST(NavigationPolicy, Decisions) {
  const struct {
    std::string_view url;
    NavigationDecision navigation, new_window;
  } cases[] = {
      {"fernquill://localhost/notes/1?x=2", allow, deny},
      {"about:blank", allow, deny},
      {"blob:fernquill://localhost/5f1c", allow, deny},
      {"data:text/html,<p>x</p>", allow, deny},
      {"http://fernquill.localhost/", allow, deny},
      {"https://fernquill.localhost:1234/a?b", allow, deny},
      {"HTTP://FERNQUILL.LOCALHOST/", allow, deny},
      {"https://fernquill.localhost.example/", open_externally, open_externally},
      {"https://localhost/", open_externally, open_externally},
      {"https://accounts.example.com/o/oauth2/auth?x=1", open_externally, open_externally},
      {"mailto:someone@example.com", open_externally, open_externally},
      {"tel:+123", open_externally, open_externally},
      // Handlers of these schemes run or mount what they get: never started from page content.
      {"file:///home/u/run.desktop", deny, deny},
      {"ws://example.com/", deny, deny},
      {"smb://host/share", deny, deny},
      {"not a url", deny, deny},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation(c.url), c.navigation) << c.url;
    EXPECT_EQ(decide_new_window(c.url), c.new_window) << c.url;
  }
}

}  // namespace
}  // namespace fq::shell
