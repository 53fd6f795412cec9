/*
 * Decides whether a request may enter, by its Host header and by a secret key, without keeping any
 * state. A key from new_key is first presented in the query; check_key compares it, strips it from
 * the target and reports that it came that way, so the caller can answer with the cookie from
 * cookie_for. Later requests pass by that cookie, which check_key reads only when the query did
 * not grant access.
 */
#include "devhost/access.hpp"

#include <sys/random.h>

#include <vector>

#include "base/log.hpp"
#include "base/process_record.hpp"
#include "base/text.hpp"

namespace fq::devhost {
namespace {

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Looks at every byte even after a difference, so the time taken does not tell how much of a
  // guess matched.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    // At the last part end is npos, and the huge count makes substr take the rest. Empty text
    // yields one empty part.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool host_allowed(std::string_view host_header, unsigned short port) {
  const std::string host = text::ascii_lower(host_header);
  const std::string suffix = ":" + std::to_string(port);
  for (std::string_view name : {"fernquill.localhost", "localhost", "127.0.0.1"})
    if (host == std::string(name) + suffix) return true;
  return false;
}

std::string cookie_name(unsigned short port) {
  return "fq_devhost_" + std::to_string(port);
}

KeyCheck check_key(std::string_view target, std::optional<std::string_view> cookie_header,
                   std::string_view key, unsigned short port) {
  KeyCheck check;
  const size_t q = target.find('?');
  if (q == std::string_view::npos) {
    check.uri_for_router = std::string(target);
  } else {
    std::string kept;
    for (std::string_view pair : split(target.substr(q + 1), '&')) {
      if (pair.starts_with("key=")) {
        // A wrong key is dropped from the target too, just without granting access.
        if (same_secret(pair.substr(4), key)) check.granted = check.from_query = true;
        continue;
      }
      if (!kept.empty()) kept += '&';
      kept += pair;
    }
    check.uri_for_router = std::string(target.substr(0, q));
    // A query made only of the key disappears; any other query, even empty, stays as sent.
    const bool only_key = kept.empty() && target.substr(q + 1).starts_with("key=") &&
                          target.substr(q + 1).find('&') == std::string_view::npos;
    // "/?key=a" becomes "/", but "/?key=a&key=b" becomes "/?" because it held more than one pair.
    if (!only_key) check.uri_for_router += "?" + kept;
  }
  if (!check.granted && cookie_header) {
    const std::string name = cookie_name(port) + "=";
    for (std::string_view part : split(*cookie_header, ';')) {
      part = text::trim(part);
      if (part.starts_with(name) && same_secret(part.substr(name.size()), key))
        check.granted = true;
    }
  }
  return check;
}

std::string cookie_for(std::string_view key, unsigned short port) {
  return cookie_name(port) + "=" + std::string(key) + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string new_key() {
  unsigned char bytes[32];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
    stop_program("no randomness for the devhost key");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first, so byte 0xaf becomes "af".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace fq::devhost
