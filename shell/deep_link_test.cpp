/*
 * Checks the deep link rules at two levels. The table test calls deep_link_target directly and
 * compares the resulting address; the others drive the handlers against a fake app whose windows
 * record their calls in order, so both the steps and their sequence are compared. A main window
 * exists there only if the test creates it first.
 */
#include "shell/deep_link.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_app.hpp"

namespace fq::shell {
namespace {

constexpr std::string_view kOrigin = "fernquill://localhost/";
// Exactly 20 characters, the shortest code accepted; dropping one gives the 19-character case
// below.
const std::string kCode20 = "abcdefghijABCDEFGHIJ";

// The rows probe both sides of each length limit: 20 and 128 characters pass for a code, 19 and
// 129 do not, and an error may hold 1 to 40. Length is measured after decoding, so
// `abcdefghij%41BCDEFGHIJ`, 22 characters as written, counts as 20 because %41 becomes "A". Names
// are decoded as well, which makes `%63ode` a code. With two usable pairs or URLs, the earlier one
// decides.
TEST(DeepLink, TargetRules) {
  const struct {
    std::vector<std::string> urls;
    std::optional<std::string> target;
  } cases[] = {
      {{"fernquill://auth/callback?code=" + kCode20},
       "fernquill://localhost/login?oauth=" + kCode20},
      {{"fernquill://auth/callback?code=" + kCode20.substr(1)}, std::nullopt},
      {{"fernquill://auth/callback?code=" + std::string(128, 'x')},
       "fernquill://localhost/login?oauth=" + std::string(128, 'x')},
      {{"fernquill://auth/callback?code=" + std::string(129, 'x')}, std::nullopt},
      {{"fernquill://auth/callback?state=x&error=access_denied&code=%21bad"},
       "fernquill://localhost/login?error=access_denied"},
      {{"fernquill://auth/callback?error=access_denied&code=" + kCode20},
       "fernquill://localhost/login?error=access_denied"},
      {{"fernquill://auth/callback?code=abcdefghij+BCDEFGHIJ"}, std::nullopt},
      {{"fernquill://auth/callback?code=abcdefghij%41BCDEFGHIJ"},
       "fernquill://localhost/login?oauth=abcdefghijABCDEFGHIJ"},
      {{"fernquill://auth/callback?%63ode=" + kCode20},
       "fernquill://localhost/login?oauth=" + kCode20},
      {{"fernquill://auth/callback?error="}, std::nullopt},
      {{"fernquill://auth/callback?error=" + std::string(41, 'e')}, std::nullopt},
      {{"fernquill://auth/callback/?code=" + kCode20}, std::nullopt},
      {{"fernquill://other/callback?code=" + kCode20}, std::nullopt},
      {{"https://auth/callback?code=" + kCode20}, std::nullopt},
      {{"FERNQUILL://auth/callback?code=" + kCode20},
       "fernquill://localhost/login?oauth=" + kCode20},
      {{"fernquill://auth/callback", "fernquill://auth/callback?error=second"},
       "fernquill://localhost/login?error=second"},
      {{"fernquill://auth/callback?error=first", "fernquill://auth/callback?error=second"},
       "fernquill://localhost/login?error=first"},
      {{"not a url", "fernquill://auth/callback?error=x"}, "fernquill://localhost/login?error=x"},
  };
  // The failure message prints the first URL, so a row needs at least one.
  for (const auto& c : cases)
    EXPECT_EQ(deep_link_target(c.urls, kOrigin), c.target) << c.urls.front();
}

TEST(DeepLink, NavigatesThenBringsTheWindowForward) {
  platform::fake::FakeApp app;
  ASSERT_TRUE(app.windows_.create_main({.label = "main"}));
  const std::vector<std::string> urls{"fernquill://auth/callback?error=denied"};
  handle_deep_links(app, urls);
  // Navigation comes before raising. Creating the window leaves no entry in calls, so the list
  // holds the handler's steps alone.
  EXPECT_EQ(app.windows_.calls,
            (std::vector<std::string>{"navigate fernquill://localhost/login?error=denied",
                                      "unminimize", "show", "focus"}));
}

// The link itself is usable here; the missing window alone stops the handler, before it navigates.
TEST(DeepLink, WithoutTheMainWindowNothingHappens) {
  platform::fake::FakeApp app;
  const std::vector<std::string> urls{"fernquill://auth/callback?error=denied"};
  handle_deep_links(app, urls);
  EXPECT_TRUE(app.windows_.calls.empty());
}

// The raising steps appear twice: once from handle_deep_links after its navigation, once from
// on_second_start, which raises the window whatever the arguments were.
TEST(SecondStart, OneUrlArgumentRunsTheDeepLinkHandler) {
  platform::fake::FakeApp app;
  ASSERT_TRUE(app.windows_.create_main({.label = "main"}));
  const std::vector<std::string> args{"/usr/bin/fernquill", "fernquill://auth/callback?error=x"};
  on_second_start(app, args);
  EXPECT_EQ(app.windows_.calls,
            (std::vector<std::string>{"navigate fernquill://localhost/login?error=x", "unminimize",
                                      "show", "focus", "unminimize", "show", "focus"}));
}

// Covers no argument, one too many, and a single URL of another scheme; the second list shows that
// a valid link is ignored when anything follows it.
TEST(SecondStart, OtherArgumentListsOnlyBringTheWindowForward) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/usr/bin/fernquill"},
        std::vector<std::string>{"/usr/bin/fernquill", "fernquill://auth/callback?error=x", "y"},
        std::vector<std::string>{"/usr/bin/fernquill", "https://auth/callback?error=x"}}) {
    // A fresh app for each list keeps the recorded calls of one from showing up in the next.
    platform::fake::FakeApp app;
    ASSERT_TRUE(app.windows_.create_main({.label = "main"}));
    on_second_start(app, args);
    EXPECT_EQ(app.windows_.calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
  }
}

}  // namespace
}  // namespace fq::shell
