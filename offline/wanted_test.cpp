/*
 * Checks which bodies parse_wanted accepts, what it reads from them, and where its depth and
 * length limits lie. The limit tests build bodies that just fit and then go one step over, so a
 * limit that shifts by one shows up.
 */
#include "offline/wanted.hpp"

#include <gtest/gtest.h>

namespace fq::offline {
namespace {

// One "files" list may mix object and array entries, and a missing size reads as 0. The nested
// "extra" is skipped whole.
TEST(Wanted, ReadsBothForms) {
  const auto object =
      parse_wanted(R"({"extra":[1,{"x":2}],"files":[{"id":"A","sha256":"b","mime":"m","size":3},)"
                   R"(["c","d","e"]],"complete":true})");
  ASSERT_TRUE(object);
  EXPECT_TRUE(object->complete);
  EXPECT_EQ(object->files, (std::vector<FileRef>{{"A", "b", "m", 3}, {"c", "d", "e", 0}}));

  const auto array = parse_wanted(R"([[{"mime":"m","sha256":"b","id":"a"}], false])");
  ASSERT_TRUE(array);
  EXPECT_FALSE(array->complete);
  EXPECT_EQ(array->files, (std::vector<FileRef>{{"a", "b", "m", 0}}));

  // "complete" may be absent and is then false; an empty list is still a list.
  const auto minimal = parse_wanted(R"( {"files":[]} )");
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->complete);
  EXPECT_TRUE(minimal->files.empty());
}

// Repeats are refused even inside an ignored member such as "x". The sizes -1 and 1.5 arrive as
// number_integer and number_float, which pass only where the value is ignored.
TEST(Wanted, RefusesWhatIsNotAList) {
  for (const std::string_view bad :
       {"",
        "null",
        "[]",
        "{}",
        R"({"complete":true})",
        R"({"files":{}})",
        R"({"files":[],"complete":1})",
        R"({"files":[],"complete":null})",
        R"({"files":[]} x)",
        R"({"files":[]}{})",
        R"({"files":[],"files":[]})",
        R"({"files":[{"id":"a","id":"b","sha256":"c","mime":"d"}]})",
        R"({"files":[],"x":{"y":1,"y":2}})",
        R"({"files":[{"id":"a","sha256":"b"}]})",
        R"({"files":[{"id":"a","sha256":"b","mime":"c","size":-1}]})",
        R"({"files":[{"id":"a","sha256":"b","mime":"c","size":1.5}]})",
        R"({"files":[{"id":"a","sha256":"b","mime":7}]})",
        R"({"files":[1]})",
        R"([[],true,1])",
        "{\"files\":[{\"id\":\"\xff\",\"sha256\":\"b\",\"mime\":\"c\"}]}",
        R"({"files":[)"}) {
    EXPECT_FALSE(parse_wanted(bad)) << bad;
  }
}

// The list is the page's to send, but a body it got wrong must cost no more than its own size.
TEST(Wanted, RefusesBodiesDeeperOrLongerThanAListNeeds) {
  // The outer object takes one level itself, so kMaxListDepth - 1 brackets reach the limit exactly
  // and one more exceeds it.
  const auto nested = [](std::size_t depth) {
    return R"({"files":[],"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_TRUE(parse_wanted(nested(kMaxListDepth - 1)));
  EXPECT_FALSE(parse_wanted(nested(kMaxListDepth)));
  // Short enough to be parsed, but the fourth bracket stands where an entry's id belongs, so
  // reading ends there.
  EXPECT_FALSE(parse_wanted(std::string(kMaxListBytes - 1, '[')));

  const std::string entry = R"({"id":"a","sha256":"b","mime":"c"},)";
  std::string longest = R"({"files":[)";
  std::size_t entries = 0;
  // The 2 keeps room for at least one space and the closing brace; without it the padding length
  // below could wrap.
  for (; longest.size() + entry.size() + 2 <= kMaxListBytes; ++entries) longest += entry;
  // Turns the comma after the last entry into the end of the list.
  longest.back() = ']';
  longest += std::string(kMaxListBytes - 1 - longest.size(), ' ') + "}";
  ASSERT_EQ(longest.size(), kMaxListBytes);
  const auto read = parse_wanted(longest);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->files.size(), entries);
  // One more space, harmless as JSON, is refused for length alone.
  EXPECT_FALSE(parse_wanted(longest + " "));
}

}  // namespace
}  // namespace fq::offline
