/*
 * Checks how a uri is split into path and query, and how a header is looked up by name.
 */
#include "net/message.hpp"

#include <gtest/gtest.h>

namespace fq::net {
namespace {

TEST(Message, PathAndQuery) {
  const struct {
    const char* uri;
    const char* path;
    // nullopt expects that no "?" was sent, "" that one was sent with nothing after it, as in
    // "/a?".
    std::optional<std::string_view> query;
  } cases[] = {
      {"/a/b?x=1#f", "/a/b", "x=1"}, {"/a?", "/a", ""},       {"/a#f?x", "/a", std::nullopt},
      {"/a", "/a", std::nullopt},    {"", "/", std::nullopt},
  };
  for (const auto& c : cases) {
    const Request r{"GET", c.uri, {}, {}};
    EXPECT_EQ(r.path(), c.path) << c.uri;
    EXPECT_EQ(r.query(), c.query) << c.uri;
  }
}

TEST(Message, HeaderLookupIgnoresCaseAndTakesTheFirst) {
  const Headers h{{"Range", "bytes=0-1"}, {"range", "bytes=5-"}};
  EXPECT_EQ(find_header(h, "RANGE"), "bytes=0-1");
  EXPECT_EQ(find_header(h, "accept"), std::nullopt);
}

}  // namespace
}  // namespace fq::net
