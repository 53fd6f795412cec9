/*
 * Checks the capture of sign-in answers at two levels. The TakeCredentials tests feed bodies
 * straight to the parser and compare what was taken with the re-encoded rest. The Capture tests go
 * through capture and on_send_failure with a session store behind them, and look at the page's
 * body, the vault entries and the token in memory.
 */
#include "proxy/capture.hpp"

#include <gtest/gtest.h>

#include "proxy/testing.hpp"

namespace fq::proxy {
namespace {

using testing::kSessionTarget;
using testing::kTrustTarget;

TEST(TakeCredentials, ReencodesTheRestAsCompactJson) {
  // Each row gives a body, the two values expected out of it and the JSON left over. A token of
  // null or 5 is removed but not reported, while "" counts as a value. For a repeated key the last
  // one wins: of "x" and "y", "y" is taken.
  const struct {
    const char* body;
    std::optional<std::string> token, trust;
    const char* rest;
  } cases[] = {
      {R"({"token":"t","trust":"r","user":{"id":"u1"}})", "t", "r", R"({"user":{"id":"u1"}})"},
      {R"({"z":1,"token":null,"a":2})", std::nullopt, std::nullopt, R"({"a":2,"z":1})"},
      {R"({"token":5,"trust":{"x":1}})", std::nullopt, std::nullopt, "{}"},
      {R"({"token":""})", "", std::nullopt, "{}"},
      {R"({"status":"mfa_required","challenge":"c"})", std::nullopt, std::nullopt,
       R"({"challenge":"c","status":"mfa_required"})"},
      {R"({"a":1,"a":2,"token":"x","token":"y"})", "y", std::nullopt, R"({"a":2})"},
      // Byte order of keys, nested objects too.
      {"{\"b\":1,\"B\":2,\"\xC3\xA1\":3,\"a\":{\"y\":[],\"x\":null}}", std::nullopt, std::nullopt,
       "{\"B\":2,\"a\":{\"x\":null,\"y\":[]},\"b\":1,\"\xC3\xA1\":3}"},
      // 64-bit integers exactly; other numbers as the shortest double text.
      {R"({"i":9007199254740993,"u":18446744073709551615,"n":-9223372036854775808,"f":1.10,"e":2.5E1})",
       std::nullopt, std::nullopt,
       R"({"e":25.0,"f":1.1,"i":9007199254740993,"n":-9223372036854775808,"u":18446744073709551615})"},
      // Only the quotation mark, the reverse solidus and control characters are escaped.
      {R"({"s":"\u00e9\/\"\\\u0001\t<"})", std::nullopt, std::nullopt,
       "{\"s\":\"\xC3\xA9/\\\"\\\\\\u0001\\t<\"}"},
      {" {\"token\":\"t\"} \n", "t", std::nullopt, "{}"},
  };
  for (const auto& c : cases) {
    const auto taken = take_credentials(c.body);
    ASSERT_TRUE(taken) << c.body;
    EXPECT_EQ(taken->token, c.token) << c.body;
    EXPECT_EQ(taken->trust, c.trust) << c.body;
    EXPECT_EQ(taken->body, c.rest) << c.body;
  }
}

TEST(TakeCredentials, LeavesAnythingButOneObjectAlone) {
  // Besides arrays, scalars and broken JSON, the list holds text after a complete object, a number
  // too large for a double (1e999) and a byte-order mark, which take_credentials refuses before
  // parsing.
  for (const char* body : {"", "[1]", "\"token\"", "null", "{", "{} {}", "{\"a\":1} x",
                           "{\"a\":1e999}", "\xEF\xBB\xBF{}"})
    EXPECT_EQ(take_credentials(body), std::nullopt) << body;
}

// Re-encoding recurses per level: a body nested deeper than any sign-in answer passes untouched
// instead of overflowing the stack.
TEST(TakeCredentials, ADeeplyNestedBodyIsNoSignInAnswer) {
  const auto nested = [](int levels) {
    return R"({"token":"t","x":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  // 200 levels stay below the limit of 256 and must come back whole; 300 go past it. 500000 checks
  // that reading the body, not just re-encoding it, copes with extreme depth.
  const auto shallow = take_credentials(nested(200));
  ASSERT_TRUE(shallow);
  EXPECT_EQ(shallow->token, "t");
  EXPECT_EQ(shallow->body, R"({"x":)" + std::string(200, '[') + std::string(200, ']') + "}");
  EXPECT_EQ(take_credentials(nested(300)), std::nullopt);
  EXPECT_EQ(take_credentials(nested(500000)), std::nullopt);
}

class Capture : public ::testing::Test, protected testing::SessionFixture {
 protected:
  void SetUp() override { start(); }
  // Looks in the vault behind the session store, so a test sees what was stored and not just what
  // capture returned.
  bool has(std::string_view target) const { return vault_.entries.contains(target); }
};

TEST_F(Capture, StoresOnlyFromSuccessfulAnswersOfTheSignInPaths) {
  const std::string body = R"({"token":"t","trust":"r","user":1})";
  // The rows probe the edges of the rule: 299 is still a success and 302 is not, and a path must
  // match exactly, so a trailing slash or a capital letter is enough to leave the body alone.
  const struct {
    const char* path;
    int status;
    bool stores;
  } cases[] = {
      {"/auth/sign-in", 200, true},        {"/auth/sign-up", 201, true},
      {"/auth/oauth-exchange", 299, true}, {"/auth/sign-in", 401, false},
      {"/auth/sign-in", 302, false},       {"/auth/sign-in/", 200, false},
      {"/auth/Sign-in", 200, false},       {"/auth/signin", 200, false},
      {"/auth/session", 200, false},
  };
  for (const auto& c : cases) {
    // Without this, entries left by an earlier row would make a row that must store nothing fail.
    vault_.entries.clear();
    const std::string out = capture(c.path, c.status, body);
    EXPECT_EQ(out, c.stores ? R"({"user":1})" : body) << c.path << " " << c.status;
    EXPECT_EQ(has(kSessionTarget), c.stores) << c.path << " " << c.status;
    EXPECT_EQ(has(kTrustTarget), c.stores) << c.path << " " << c.status;
  }
  // A captured path with a success status but no JSON object: the empty body passes unchanged.
  EXPECT_EQ(capture("/auth/oauth-exchange", 204, ""), "");
}

TEST_F(Capture, SignOutEndsTheSessionWhateverTheAnswer) {
  // Sign-out clears the session before status or body is looked at, so 401 and 500 end it as well.
  // The body is not parsed, which is why its token member stays.
  for (const int status : {200, 401, 500}) {
    session::set_session("tok");
    EXPECT_EQ(capture("/auth/sign-out", status, "{\"token\":\"kept\"}"), "{\"token\":\"kept\"}");
    EXPECT_EQ(state().token.get(), std::nullopt);
    EXPECT_FALSE(has(kSessionTarget));
  }
  session::set_session("tok");
  // A failed send on another path must keep the session; only sign-out ends it without an answer.
  on_send_failure("/auth/sign-in");
  EXPECT_EQ(state().token.get(), "tok");
  on_send_failure("/auth/sign-out");
  EXPECT_EQ(state().token.get(), std::nullopt);
}

}  // namespace
}  // namespace fq::proxy
