#pragma once
// The Range header of an attachment request, served from a cached blob: one byte range at most.

#include <cstdint>
#include <optional>
#include <string_view>

namespace fq::offline {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  bool operator==(const ByteRange&) const = default;
};

// The range `value` asks for in a file of `length` bytes, or nothing when it cannot be served
// (the answer is then 416).
std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t length);

}  // namespace fq::offline
