#pragma once
// The body of a notification request: strictly read, then trimmed and cut to the lengths the
// desktop shows.

#include <optional>
#include <string>
#include <string_view>

namespace fq::notify {

inline constexpr size_t kTitleLimit = 200;  // Unicode scalar values
inline constexpr size_t kBodyLimit = 500;

struct Notification {
  std::string title;
  std::string body;
  bool operator==(const Notification&) const = default;
};

// {"title": …, "body": …} (other members ignored, none given twice) or [title, body]. Absent when
// the body is not such a value or the title is empty after trimming.
std::optional<Notification> parse_notification(std::string_view json_text);

// Removes Unicode white space at both ends; `text` is valid UTF-8.
std::string_view trim_unicode(std::string_view text);

// The first `limit` scalar values of valid UTF-8 `text`, never splitting one.
std::string_view first_chars(std::string_view text, size_t limit);

}  // namespace fq::notify
