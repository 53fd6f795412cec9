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
      // A user's file is never the window's page: it would be a document of the app's origin.
      {"fernquill://localhost/api/attachments/0f8fad5b-d9cb-469f-a165-70867728950e/raw", deny,
       deny},
      {"fernquill://localhost/api/notes/../attachments/x/raw?y=1", deny, deny},
      {"http://fernquill.localhost:4000/api/attachments/x/raw", deny, deny},
      {"fernquill://localhost/api/attachment", allow, deny},
      {"fernquill://localhost/notes/api/attachments/x/raw", allow, deny},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation(c.url), c.navigation) << c.url;
    EXPECT_EQ(decide_new_window(c.url), c.new_window) << c.url;
  }
}

}  // namespace
}  // namespace fq::shell
