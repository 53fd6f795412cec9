/*
 * Runs parse_range over a table of header values, each with a file length and the range wanted,
 * where nullopt means refused. The cases cover open, closed and suffix ranges, clamping to the
 * end, and number syntax at its edges.
 */
#include "offline/range.hpp"

#include <gtest/gtest.h>

namespace fq::offline {
namespace {

TEST(Range, ServesOneRangeOrNone) {
  struct Case {
    std::string_view value;
    std::uint64_t length;
    std::optional<ByteRange> want;
  };
  // 18446744073709551615 is the largest 64-bit value: as an end it is clamped to 9, while one more
  // overflows and is refused. "-1-2" splits at its first dash, which leaves "1-2" as a suffix that
  // is no number.
  const Case cases[] = {
      {"bytes=0-", 10, ByteRange{0, 9}},
      {"bytes=5-100", 10, ByteRange{5, 9}},
      {"bytes=-3", 10, ByteRange{7, 9}},
      {"bytes=-20", 10, ByteRange{0, 9}},
      {"bytes=+2-+4", 10, ByteRange{2, 4}},
      {"  bytes=3-3\t", 10, ByteRange{3, 3}},
      {"bytes=9-9", 10, ByteRange{9, 9}},
      {"bytes=0-18446744073709551615", 10, ByteRange{0, 9}},
      {"bytes=9-3", 10, std::nullopt},
      {"bytes=10-", 10, std::nullopt},
      {"bytes=-0", 10, std::nullopt},
      {"bytes=0-1,3-4", 10, std::nullopt},
      {"bytes=abc", 10, std::nullopt},
      {"items=0-1", 10, std::nullopt},
      {"Bytes=0-1", 10, std::nullopt},
      {"bytes=-", 10, std::nullopt},
      {"bytes=+-5", 10, std::nullopt},
      {"bytes= 1-2", 10, std::nullopt},
      {"bytes=1-2x", 10, std::nullopt},
      {"bytes=-1-2", 10, std::nullopt},
      {"bytes=18446744073709551616-", 10, std::nullopt},  // overflow
      {"bytes=0-", 0, std::nullopt},
      {"bytes=-5", 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_range(c.value, c.length), c.want) << c.value;
}

}  // namespace
}  // namespace fq::offline
