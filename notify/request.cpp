/*
 * Turns a JSON text into a Notification, or nullopt when it does not fit. parse_notification
 * parses while watching for repeated keys, read_members picks out the two strings, and each is
 * then trimmed and cut to its limit. The UTF-8 helpers check nothing themselves: they rely on the
 * JSON parser having refused malformed sequences, so any other caller must pass valid UTF-8.
 */
#include "notify/request.hpp"

#include <nlohmann/json.hpp>

#include <set>

namespace fq::notify {
namespace {

// Reads the length from the high bits: 0xC2 >> 5 is 6, so two bytes. A continuation byte would
// count as 4, so `lead` must begin a character.
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  return 4;
}

// Decodes the scalar value starting at `at` of valid UTF-8.
char32_t decode(std::string_view text, size_t at, size_t length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      // For example 0xC2 0xA0 gives (0x02 << 6) | 0x20 = 0xA0, the no-break space.
      return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
             (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  }
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::optional<Notification> read_members(const nlohmann::json& value) {
  // Both stay null for a value of any other shape, so the one check below refuses it.
  const nlohmann::json *title = nullptr, *body = nullptr;
  if (value.is_object()) {
    if (const auto it = value.find("title"); it != value.end()) title = &*it;
    if (const auto it = value.find("body"); it != value.end()) body = &*it;
  } else if (value.is_array() && value.size() == 2) {
    title = &value[0];
    body = &value[1];
  }
  if (title == nullptr || body == nullptr || !title->is_string() || !body->is_string())
    return std::nullopt;
  return Notification{title->get<std::string>(), body->get<std::string>()};
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t n = sequence_length(text[begin]);
    if (!is_white_space(decode(text, begin, n))) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last character.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(decode(text, start, end - start))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view first_chars(std::string_view text, size_t limit) {
  size_t at = 0;
  // Moves by whole characters, so the cut never splits one.
  for (size_t count = 0; count < limit && at < text.size(); ++count)
    at += sequence_length(text[at]);
  return text.substr(0, at);
}

std::optional<Notification> parse_notification(std::string_view json_text) {
  // The parser keeps the last of two equal keys; the callback notices them at the top level.
  std::set<std::string> keys;
  bool repeated = false;
  const auto parsed = nlohmann::json::parse(
      json_text,
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        // Keys of the outermost object arrive at depth 1; insert() reports false for one already
        // seen.
        if (event == nlohmann::json::parse_event_t::key && depth == 1 &&
            !keys.insert(parsed.get<std::string>()).second)
          repeated = true;
        // Keeps the value; the callback only watches.
        return true;
      },
      false);
  // With exceptions off, malformed text comes back as a discarded value.
  if (parsed.is_discarded() || repeated) return std::nullopt;
  auto members = read_members(parsed);
  if (!members) return std::nullopt;
  Notification n{std::string(first_chars(trim_unicode(members->title), kTitleLimit)),
                 std::string(first_chars(trim_unicode(members->body), kBodyLimit))};
  // Tested after trimming, so a title of spaces is refused; an empty body is allowed.
  if (n.title.empty()) return std::nullopt;
  return n;
}

}  // namespace fq::notify
