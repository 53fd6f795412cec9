/*
 * Pins down the text helpers with small tables and single checks, including edge input such as
 * escapes cut off at the end, overlong or truncated UTF-8 and strings of pure white space. Byte
 * escapes are used where the exact bytes matter, readable literals elsewhere. Table rows are
 * independent of each other, and a failed row prints its input.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

namespace fq::text {
namespace {

TEST(Text, PercentDecoding) {
  const struct {
    const char* in;
    bool plus;
    const char* out;
  } cases[] = {
      {"%69ndex", false, "index"}, {"a+b", false, "a+b"},   {"a+b", true, "a b"},
      {"%2B", true, "+"},          {"100%", false, "100%"}, {"%4", false, "%4"},
      {"%zz", false, "%zz"},       {"%41%42", false, "AB"}, {"%", false, "%"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in, c.plus), c.out) << c.in;
}

TEST(Text, Utf8ValidityAndRepair) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("Заметки ✓ 🌿"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xe2\x82"));      // cut short
  // The literal is split because a hex escape takes in every hex digit that follows, and b is one.
  EXPECT_EQ(to_valid_utf8("a\xff"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(to_valid_utf8("\xe2\x82"
                          "x"),
            "\xEF\xBF\xBD"
            "x");  // one mark per maximal subpart
  EXPECT_EQ(to_valid_utf8("✓"), "✓");
}

TEST(Text, CaseAndTrim) {
  EXPECT_TRUE(iequals("Content-Type", "content-type"));
  EXPECT_FALSE(iequals("Content-Type", "content-typ"));
  EXPECT_EQ(trim("  tok\n"), "tok");
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_TRUE(is_lower_hex("09af"));
  EXPECT_FALSE(is_lower_hex("09AF"));
}

// Text from the page goes into log lines: it must not end a line or make one read as another.
TEST(Text, PrintableForLogLines) {
  // Views rather than C strings, so that the last row can carry a zero byte: its length of 5 is
  // given explicitly, where a pointer would end after nul.
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"Reminder: buy milk", "Reminder: buy milk"},
      {"Заметка ✓ 🌿", "Заметка ✓ 🌿"},
      {"a\nb\r\tc", "a\\x0ab\\x0d\\x09c"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"back\\slash", "back\\\\slash"},
      {"\xff\xc0", "\\xff\\xc0"},
      {"a\xc2\x85"
       "b",
       "a\\u{0085}b"},                    // NEL
      {"x\xe2\x80\xaey", "x\\u{202e}y"},  // right-to-left override
      {"x\xe2\x81\xa6y\xe2\x80\xa8z", "x\\u{2066}y\\u{2028}z"},
      {std::string_view("nul\0!", 5), "nul\\x00!"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace fq::text
