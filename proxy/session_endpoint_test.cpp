/*
 * Runs endpoint and hold_for_session to completion against the fixture's vault, whose entries,
 * lock and prompt answers the tests set. Most tests begin with a locked keyring and then follow
 * one way on from it, checking the answer's text together with the prompt count and the token left
 * in the slot.
 */
#include "proxy/session_endpoint.hpp"

#include <gtest/gtest.h>

#include "proxy/testing.hpp"

namespace fq::session {
namespace {

class SessionEndpoint : public ::testing::Test, protected proxy::testing::SessionFixture {
 protected:
  net::Answer call(std::string method, std::string body = {}) {
    return run(endpoint(std::move(method), std::move(body)));
  }
  std::optional<net::Answer> hold(std::string_view language) {
    net::Request request{.method = "GET", .uri = "/auth/session"};
    request.headers.push_back({"accept-language", std::string(language)});
    return run(hold_for_session(request));
  }
  void start_locked() {
    // The entry and the lock come before start(), which already reads the vault and prompts once.
    // With no prompt answer given, that prompt leaves the slot locked.
    vault_.entries.emplace(proxy::testing::kSessionTarget, "stored");
    vault_.locked = true;
    start();
  }
};

TEST_F(SessionEndpoint, ALockedSessionIsAnsweredByTheShellInThePagesLanguage) {
  start_locked();
  EXPECT_EQ(call("GET").body.view(), R"({"state":"locked"})");
  for (const auto& [language, message] :
       {std::pair{"en-GB", "The saved sign-in is in the locked keyring"},
        std::pair{"ru-RU,ru", "Сохранённый вход — в заблокированной связке ключей"}}) {
    const auto held = hold(language);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->status, 423);
    EXPECT_EQ(held->body.view(),
              std::string(R"({"error":"keyring_locked","message":")") + message + "\"}");
  }
}

TEST_F(SessionEndpoint, UnlockAsksAgainAndSkipGoesOnSignedOut) {
  start_locked();
  vault_.prompt_answers = {false};
  EXPECT_EQ(call("POST", R"({"action":"unlock"})").body.view(), R"({"state":"locked"})");
  // One prompt came from start() and one from the unlock. The count can be read here because the
  // answer is given only after the vault work has settled the slot.
  EXPECT_EQ(vault_.prompts, 2);

  EXPECT_EQ(call("POST", R"({"action":"skip"})").body.view(), R"({"state":"ready"})");
  EXPECT_FALSE(hold("en"));  // forwarded, without a session
  EXPECT_EQ(current_token(), std::nullopt);
  EXPECT_EQ(vault_.entries.at(std::string(proxy::testing::kSessionTarget)), "stored");

  // Nothing to unlock any more: no prompt, the state as it is.
  EXPECT_EQ(call("POST", R"({"action":"unlock"})").body.view(), R"({"state":"ready"})");
  // Still 2: the skip made the slot known, so reopen() refuses and no vault read is launched.
  EXPECT_EQ(vault_.prompts, 2);
}

TEST_F(SessionEndpoint, UnlockThatOpensTheKeyringSignsTheUserIn) {
  start_locked();
  vault_.prompt_answers = {true};
  const auto answer = call("POST", R"({"action":"unlock"})");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body.view(), R"({"state":"ready"})");
  EXPECT_EQ(current_token(), "stored");
}

TEST_F(SessionEndpoint, UnknownActionsAreRefused) {
  start();
  // The first and last bodies do not parse, "{}" has no action, the array is not an object, and
  // "open" is a string that matches neither action.
  for (const char* body : {"", "{}", R"({"action":"open"})", R"(["unlock"])", "{"})
    EXPECT_EQ(call("POST", body).status, 400) << body;
}

}  // namespace
}  // namespace fq::session
