/*
 * Turns sign-in callback URLs into a navigation of the main window. handle_deep_links gets its
 * target through deep_link_target and target_of, navigates, then raises the window;
 * on_second_start first decides whether an argument list carries a link at all. No state is kept
 * between calls, and the window is looked up by label.
 */
#include "shell/deep_link.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>

#include "base/text.hpp"
#include "platform/app.hpp"
#include "platform/windows.hpp"

namespace fq::shell {
namespace {

constexpr std::string_view kMainWindow = "main";

bool is_token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// With just these characters let through, a value can be appended to the login address without
// escaping.
bool fits(std::string_view value, size_t min, size_t max) {
  return value.size() >= min && value.size() <= max &&
         std::all_of(value.begin(), value.end(), is_token_char);
}

std::optional<std::string> target_of(std::string_view url, std::string_view origin) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::nullopt;
  if (text::ascii_lower(parsed->scheme()) != "fernquill" || !parsed->has_authority() ||
      parsed->encoded_host() != "auth" || parsed->encoded_path() != "/callback")
    return std::nullopt;
  if (!parsed->has_query()) return std::nullopt;

  const std::string_view query = parsed->encoded_query();
  size_t start = 0;
  // `<=` gives an empty query, or the text after a trailing '&', one pass with an empty pair;
  // start then exceeds the size and the loop ends.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    start = end + 1;
    const size_t eq = pair.find('=');
    const std::string name = text::percent_decode(pair.substr(0, eq), true);
    const std::string value = eq == std::string_view::npos
                                  ? std::string()
                                  : text::percent_decode(pair.substr(eq + 1), true);
    // An unfit value does not end the search: in `code=%21bad&error=x` the code decodes to "!bad",
    // fails, and the error pair decides. The first fitting pair wins.
    if (name == "code" && fits(value, 20, 128)) return std::string(origin) + "login?oauth=" + value;
    if (name == "error" && fits(value, 1, 40)) return std::string(origin) + "login?error=" + value;
  }
  return std::nullopt;
}

void bring_forward(platform::Windows& windows) {
  // Each step is best effort: a failure must not keep the window from the next one.
  (void)windows.unminimize(kMainWindow);
  (void)windows.show(kMainWindow);
  (void)windows.focus(kMainWindow);
}

}  // namespace

// local_origin must end in "/", because "login?" is appended to it directly.
std::optional<std::string> deep_link_target(std::span<const std::string> urls,
                                            std::string_view local_origin) {
  for (const std::string& url : urls)
    if (auto target = target_of(url, local_origin)) return target;
  return std::nullopt;
}

void handle_deep_links(platform::App& app, std::span<const std::string> urls) {
  const auto target = deep_link_target(urls, app.local_origin());
  if (!target) return;
  platform::Windows& windows = app.windows();
  if (!windows.exists(kMainWindow) || !boost::urls::parse_uri(*target)) return;
  (void)windows.navigate(kMainWindow, *target);
  bring_forward(windows);
}

void on_second_start(platform::App& app, std::span<const std::string> arguments) {
  // Exactly one argument after the program path may be a link; other lists just raise the window.
  if (arguments.size() == 2) {
    const auto parsed = boost::urls::parse_uri(arguments[1]);
    if (parsed && text::ascii_lower(parsed->scheme()) == "fernquill")
      handle_deep_links(app, arguments.subspan(1, 1));
  }
  // Runs after a link too, so one without a usable target still brings the window up.
  platform::Windows& windows = app.windows();
  if (windows.exists(kMainWindow)) bring_forward(windows);
}

}  // namespace fq::shell
