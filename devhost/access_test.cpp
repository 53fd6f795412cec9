/*
 * Checks the access rules as plain functions, with fixed ports and keys and no running host. A
 * table drives the key check through query, cookie and rewritten target together, so a change to
 * one that disturbs another shows up.
 */
#include "devhost/access.hpp"

#include <gtest/gtest.h>

namespace fq::devhost {
namespace {

TEST(DevhostAccess, HostNames) {
  EXPECT_TRUE(host_allowed("fernquill.localhost:4000", 4000));
  EXPECT_TRUE(host_allowed("localhost:4000", 4000));
  EXPECT_TRUE(host_allowed("127.0.0.1:4000", 4000));
  // Host names are compared without regard to case.
  EXPECT_TRUE(host_allowed("Fernquill.LocalHost:4000", 4000));
  EXPECT_FALSE(host_allowed("fernquill.localhost:4001", 4000));
  // The port is required, even though the name is right.
  EXPECT_FALSE(host_allowed("fernquill.localhost", 4000));
  EXPECT_FALSE(host_allowed("evil.example:4000", 4000));
  // The whole header must match, not just its beginning.
  EXPECT_FALSE(host_allowed("fernquill.localhost.evil:4000", 4000));
}

TEST(DevhostAccess, KeyInQueryOrCookie) {
  const std::string key = "k123";
  const unsigned short port = 4000;
  // Each row states the target and cookie sent, then the expected grant, its source and the target
  // left for the router.
  const struct {
    const char* target;
    std::optional<std::string_view> cookie;
    bool granted, from_query;
    const char* uri;
  } cases[] = {
      {"/?key=k123", std::nullopt, true, true, "/"},
      {"/a?x=1&key=k123&y=2", std::nullopt, true, true, "/a?x=1&y=2"},
      {"/a?key=wrong", std::nullopt, false, false, "/a"},
      {"/a?key=k1234", std::nullopt, false, false, "/a"},
      {"/a?", "fq_devhost_4000=k123", true, false, "/a?"},
      {"/a?b=%20", "other=1; fq_devhost_4000=k123", true, false, "/a?b=%20"},
      {"/a", "fq_devhost_4000=k12", false, false, "/a"},
      {"/a", "xfq_devhost_4000=k123", false, false, "/a"},
      {"/a", "fq_devhost_4001=k123", false, false, "/a"},  // another host's cookie
      {"/a", "fq_devhost=k123", false, false, "/a"},
      {"/a", std::nullopt, false, false, "/a"},
  };
  for (const auto& c : cases) {
    const KeyCheck check = check_key(c.target, c.cookie, key, port);
    EXPECT_EQ(check.granted, c.granted) << c.target;
    EXPECT_EQ(check.from_query, c.from_query) << c.target;
    EXPECT_EQ(check.uri_for_router, c.uri) << c.target;
  }
}

TEST(DevhostAccess, CookieIsHttpOnlyAndStrict) {
  EXPECT_EQ(cookie_for("k", 4000), "fq_devhost_4000=k; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(new_key().size(), 64u);
  // Two equal keys of 32 random bytes are too unlikely to make this fail by chance.
  EXPECT_NE(new_key(), new_key());
}

}  // namespace
}  // namespace fq::devhost
