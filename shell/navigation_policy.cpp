#include "shell/navigation_policy.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

#include "base/text.hpp"

namespace fq::shell {
namespace {

constexpr std::string_view kLocalHost = "fernquill.localhost";

// The system opener starts whatever program handles a scheme, and the addresses come from page
// content (links in shared notes among them), so only schemes whose handlers show rather than
// run what they are given are passed on; "file:" and unknown schemes are dropped.
constexpr std::array<std::string_view, 4> kOpenableSchemes = {"http", "https", "mailto", "tel"};

bool openable(std::string_view scheme) {
  for (const auto s : kOpenableSchemes)
    if (s == scheme) return true;
  return false;
}

// The scheme alone, so that "data:" and "blob:" addresses that are not strict URIs still count.
std::optional<std::string> scheme_of(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  const std::string_view s = url.substr(0, colon);
  const bool valid =
      std::isalpha(static_cast<unsigned char>(s[0])) && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      });
  if (!valid) return std::nullopt;
  return text::ascii_lower(s);
}

// The users' files are answered on the application's own origin. Opened as the window's page,
// one of them would be a document of that origin, so the window never goes there; the page
// shows them in its viewer instead.
bool is_attachment_address(const boost::urls::url_view& url) {
  boost::urls::url normal(url);
  normal.normalize_path();
  return normal.encoded_path().starts_with("/api/attachments/");
}

}  // namespace

NavigationDecision decide_navigation(std::string_view url) {
  const auto scheme = scheme_of(url);
  if (!scheme) return NavigationDecision::deny;
  if (*scheme == "about" || *scheme == "blob" || *scheme == "data")
    return NavigationDecision::allow;
  if (*scheme == "fernquill") {
    const auto parsed = boost::urls::parse_uri(url);
    if (parsed && is_attachment_address(*parsed)) return NavigationDecision::deny;
    return NavigationDecision::allow;
  }
  if (*scheme == "http" || *scheme == "https") {
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return NavigationDecision::deny;
    if (parsed->has_authority() && text::ascii_lower(parsed->host()) == kLocalHost)
      return is_attachment_address(*parsed) ? NavigationDecision::deny : NavigationDecision::allow;
  }
  return openable(*scheme) ? NavigationDecision::open_externally : NavigationDecision::deny;
}

NavigationDecision decide_new_window(std::string_view url) {
  const NavigationDecision d = decide_navigation(url);
  return d == NavigationDecision::allow ? NavigationDecision::deny : d;
}

}  // namespace fq::shell
