/*
 * Pins the index format from both sides: which texts parse_index takes or refuses, and the exact
 * text write_index gives. The last test feeds written text back to the parser, so the two cannot
 * drift apart unnoticed.
 */
#include "offline/index_file.hpp"

#include <gtest/gtest.h>

namespace fq::offline {
namespace {

const std::string kId = "0b7c1d2e-3f40-4a5b-8c6d-7e8f9a0b1c2d";
const std::string kSha(64, 'a');

// The object form has its members shuffled, an unknown "extra" and no size, which reads as 0. The
// array form goes by position, so its fourth item, 7, is the size.
TEST(IndexFile, ReadsBothFormsInAnyMemberOrder) {
  const std::string text = R"([{"mime":"image/png","sha256":")" + kSha + R"(","id":")" + kId +
                           R"(","extra":true},[")" + kId + R"(",")" + kSha + R"(","a/b",7]])";
  const auto entries = parse_index(text);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0], (FileRef{kId, kSha, "image/png", 0}));
  EXPECT_EQ((*entries)[1], (FileRef{kId, kSha, "a/b", 7}));
}

TEST(IndexFile, RejectsWhatIsNotAnIndex) {
  for (const std::string bad : {"", "{}", "[1]", R"([{"id":"x","sha256":"y"}])",
                                R"([{"id":"x","sha256":"y","mime":"z","size":-1}])", "[",
                                R"([{"id":1,"sha256":"y","mime":"z"}])"})
    EXPECT_FALSE(parse_index(bad)) << bad;
}

TEST(IndexFile, WritesCompactlyInMemberOrderAndReadsBack) {
  const std::vector<FileRef> entries{{kId, kSha, "text/plain", 12}};
  const std::string text = write_index(entries);
  EXPECT_EQ(text, R"([{"id":")" + kId + R"(","sha256":")" + kSha +
                      R"(","mime":"text/plain","size":12}])");
  EXPECT_EQ(parse_index(text), entries);
}

}  // namespace
}  // namespace fq::offline
