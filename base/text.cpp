/*
 * Checks, repairs, decodes and escapes text byte by byte, with case rules limited to ASCII.
 * Validation, repair and log escaping all step through their input with the same UTF-8 scanner,
 * which reports the length of a valid sequence or how many bytes a broken one spans. Each of the
 * three decides for itself what a broken sequence means: a false result, one replacement mark, or
 * escaped bytes.
 */
#include "base/text.hpp"

#include <algorithm>
#include <cstdint>

namespace fq::text {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid. `maximal` receives the
// length of the maximal invalid subpart so that the caller replaces it with one U+FFFD.
size_t utf8_sequence(std::string_view s, size_t i, size_t& maximal) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  maximal = 1;
  if (c < 0x80) return 1;
  size_t need = 0;
  // These bounds narrow only the second byte. After E0 it starts at A0, which rejects overlong
  // forms; after ED it ends at 9F, which rejects surrogates; F0 and F4 likewise bar overlong forms
  // and points above U+10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const uint8_t t = b(i + k);
    const uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) return 0;
    // Counts the bytes accepted so far: for E2 82 78 the second byte fits and the third does not,
    // so 0 is returned with maximal at 2.
    maximal = k + 1;
  }
  return need + 1;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t maximal = 0;
    const size_t n = utf8_sequence(bytes, i, maximal);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t maximal = 0;
    const size_t n = utf8_sequence(bytes, i, maximal);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += maximal;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string percent_decode(std::string_view in, bool plus_as_space) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    // Both digits must lie inside the input: a lone %41 passes, since 0 + 2 < 3, while %4 is
    // copied as it stands.
    if (c == '%' && i + 2 < in.size()) {
      const int h = hex_value(in[i + 1]), l = hex_value(in[i + 2]);
      if (h >= 0 && l >= 0) {
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    // Decoded bytes skip this line, so %2B stays a plus even when plus_as_space is set.
    out.push_back(plus_as_space && c == '+' ? ' ' : c);
  }
  return out;
}

std::string ascii_lower(std::string_view in) {
  std::string out(in);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  // With equal sizes, a prefix match covers the whole string.
  return a.size() == b.size() && istarts_with(a, b);
}

bool istarts_with(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char x = text[i], y = prefix[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view in) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const size_t first = in.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = in.find_last_not_of(kSpace);
  return in.substr(first, last - first + 1);
}

// An empty string passes, so callers that need digits must check the length themselves.
bool is_lower_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace fq::text

namespace fq::text {

std::string printable(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // The span is not used to skip here: each broken byte gets its own escape, so E2 82 shows as
    // \xe2\x82 and no byte is lost.
    size_t maximal = 0;
    const size_t n = utf8_sequence(bytes, i, maximal);
    if (n == 0 || c < 0x20 || c == 0x7f) {  // control bytes and broken UTF-8, one byte at a time
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
      continue;
    }
    // Doubling keeps a literal backslash followed by x0a distinct from an escaped newline.
    if (c == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    // Stays 0 for one-byte and four-byte sequences, which therefore never count as hidden. For C2
    // 85 the two-byte case gives 2 << 6 | 5, which is 0x85.
    char32_t point = 0;
    if (n == 2) point = (char32_t(c & 0x1F) << 6) | (bytes[i + 1] & 0x3F);
    if (n == 3)
      point =
          (char32_t(c & 0x0F) << 12) | (char32_t(bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F);
    // C1 controls, line and paragraph separators, and the marks that reorder text on screen:
    // any of them could make one log line look like another, or like two.
    const bool hidden = (point >= 0x80 && point <= 0x9f) || point == 0x061c || point == 0x200e ||
                        point == 0x200f || (point >= 0x2028 && point <= 0x202e) ||
                        (point >= 0x2066 && point <= 0x2069);
    if (hidden) {
      out += "\\u{";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(point >> shift) & 15];
      out += '}';
    } else {
      out.append(bytes.substr(i, n));
    }
    i += n;
  }
  return out;
}

}  // namespace fq::text
