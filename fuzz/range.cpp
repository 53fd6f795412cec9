// The Range header of an attachment served from the cache. Input: the file length on the first
// line, the header value after it. A range that parses lies inside the file, and a header of
// the plain form "bytes=A-B" gives exactly the range its numbers name.

#include <charconv>
#include <string>

#include "fuzz/fields.hpp"
#include "offline/range.hpp"

namespace {

std::optional<uint64_t> decimal(std::string_view s) {
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [length_line, header] = fq::fuzz::fields<2>(fq::fuzz::as_text(data, size));
  const uint64_t length = decimal(length_line).value_or(length_line.size());

  const auto range = fq::offline::parse_range(header, length);
  if (range) {
    FQ_FUZZ_CHECK(length > 0);
    FQ_FUZZ_CHECK(range->first <= range->last);
    FQ_FUZZ_CHECK(range->last < length);
  }

  // An independent reading of the two common forms.
  if (header.starts_with("bytes=")) {
    const std::string_view spec = header.substr(6);
    const size_t dash = spec.find('-');
    if (dash != std::string_view::npos) {
      const auto a = decimal(spec.substr(0, dash)), b = decimal(spec.substr(dash + 1));
      if (a && b && length > 0 && *a <= *b && *a < length)
        FQ_FUZZ_CHECK(range && range->first == *a && range->last == std::min(*b, length - 1));
      if (a && spec.substr(dash + 1).empty() && *a < length)
        FQ_FUZZ_CHECK(range && range->first == *a && range->last == length - 1);
      if (a && *a >= length) FQ_FUZZ_CHECK(!range);
    }
  }
  return 0;
}
