/*
 * Turns a Range header into inclusive offsets that lie inside the file. parse_range splits the
 * text at its first dash and has number read each side; an empty left side asks for the last bytes
 * instead. A step that fails gives nothing, so a returned range keeps first <= last < length.
 */
#include "offline/range.hpp"

#include <charconv>

#include "base/text.hpp"

namespace fq::offline {
namespace {

std::optional<std::uint64_t> number(std::string_view s) {
  // from_chars takes no plus sign itself. Only one is dropped, and a lone "+" is then empty and
  // refused.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars stops at the first non-digit, so "2x" is caught by `end`, and a value past 64 bits
  // by `ec`.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t length) {
  value = text::trim(value);
  constexpr std::string_view kUnit = "bytes=";
  if (!value.starts_with(kUnit)) return std::nullopt;
  const std::string_view spec = value.substr(kUnit.size());
  const size_t dash = spec.find('-');
  // An empty file must leave here, or `length - 1` below would wrap.
  if (dash == std::string_view::npos || length == 0) return std::nullopt;
  if (spec.find(',') != std::string_view::npos) return std::nullopt;
  const std::string_view first_part = spec.substr(0, dash), last_part = spec.substr(dash + 1);

  if (!first_part.empty()) {
    const auto first = number(first_part);
    if (!first) return std::nullopt;
    std::uint64_t last = length - 1;
    if (!last_part.empty()) {
      const auto n = number(last_part);
      if (!n) return std::nullopt;
      last = std::min(*n, length - 1);
    }
    // Also refuses a start past the end: "10-" in 10 bytes has last = 9.
    if (last < *first) return std::nullopt;
    return ByteRange{*first, last};
  }

  const auto suffix = number(last_part);
  if (!suffix || *suffix == 0) return std::nullopt;
  // "-3" of 10 bytes gives 7 to 9; a longer suffix than the file means all of it, where the
  // subtraction would wrap.
  return ByteRange{*suffix >= length ? 0 : length - *suffix, length - 1};
}

}  // namespace fq::offline
