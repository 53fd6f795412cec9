/*
 * Checks where the session token and the trust value end up as the vault accepts, refuses, fails
 * or stays locked. Tests prepare the vault and files, start the store, and then compare three
 * places: the slot, the vault entry and the fallback file. restart() plays the next run over the
 * same vault and files, which shows what a sign-in or sign-out leaves behind.
 */
#include "proxy/session_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "offline/cache.hpp"
#include "proxy/testing.hpp"

namespace fq::session {
namespace {

using proxy::testing::kSessionTarget;
using proxy::testing::kTrustTarget;
namespace fs = std::filesystem;

class SessionStore : public ::testing::Test, protected proxy::testing::SessionFixture {
 protected:
  unsigned file_mode(std::string_view name) const {
    struct stat st {};
    // A missing file gives 0, which differs from the expected 0600. The mask below drops the file
    // type bits that st_mode also carries.
    if (::stat(file(name).c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }
  std::optional<std::string> in_vault(std::string_view target) const {
    const auto it = vault_.entries.find(target);
    if (it == vault_.entries.end()) return std::nullopt;
    return it->second;
  }
};

TEST(Utf16Units, CountsSurrogatePairsAndRefusesBrokenText) {
  EXPECT_EQ(utf16_units(""), 0u);
  // Six bytes, three of them continuation bytes that are skipped, leave three units.
  EXPECT_EQ(utf16_units("a\xC3\xA9\xE2\x82\xAC"), 3u);  // a, é, €
  EXPECT_EQ(utf16_units("\xF0\x9F\x98\x80"), 2u);       // one emoji, two code units
  // One bad byte refuses the whole text; the valid "a" before it is not counted.
  EXPECT_EQ(utf16_units("a\xFF"), std::nullopt);
}

TEST(SessionStoreLoad, PrefersTheFileAndMovesItIntoTheVault) {
  // Each row gives the starting file and vault, then the expected token and what both hold
  // afterwards. In "vault still refuses", "  tok\n" is trimmed to "tok", the vault write fails,
  // and the file is rewritten as "tok". A blank file counts as no token and is left alone, so the
  // vault's " v " is used, untrimmed.
  const struct {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> vault;
    bool vault_refuses;
    std::optional<std::string> token;
    std::optional<std::string> vault_after;
    std::optional<std::string> file_after;
  } cases[] = {
      {"file with line break and spaces", "tok\n  ", std::nullopt, false, "tok", "tok",
       std::nullopt},
      {"file wins over vault", "from-file", "from-vault", false, "from-file", "from-file",
       std::nullopt},
      {"vault still refuses", "  tok\n", "old", true, "tok", "old", "tok"},
      {"blank file, vault as stored", " \n", " v ", false, " v ", " v ", " \n"},
      {"file not UTF-8", "\xFF\xFE", "v", false, "v", "v", "\xFF\xFE"},
      {"empty vault value", std::nullopt, "", false, std::nullopt, "", std::nullopt},
      {"nothing anywhere", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row, so vault entries and the refusal flag do not carry over.
    proxy::testing::SessionFixture f;
    if (c.file) f.write_file("session", *c.file);
    if (c.vault) f.vault_.entries.emplace(kSessionTarget, *c.vault);
    f.vault_.fail_write = c.vault_refuses;
    EXPECT_EQ(f.start(), c.token);
    EXPECT_EQ(proxy::state().token.get(), c.token);
    const auto v = f.vault_.entries.find(kSessionTarget);
    EXPECT_EQ(v == f.vault_.entries.end() ? std::nullopt : std::optional(v->second), c.vault_after);
    EXPECT_EQ(f.read_file("session"), c.file_after);
  }
}

TEST_F(SessionStore, VaultFailureOnLoadMeansNoSession) {
  vault_.fail_read = true;
  EXPECT_EQ(start(), std::nullopt);
  // A failed read that is not a locked keyring settles the slot as known and empty, so requests go
  // on signed out instead of waiting.
  EXPECT_EQ(proxy::state().token.access(), proxy::SessionAccess::known);
}

TEST_F(SessionStore, RequestsWaitWhileTheVaultIsAsked) {
  vault_.entries.emplace(kSessionTarget, "tok");
  std::move_only_function<void()> held;
  // Keeps the vault work instead of running it, so the slot stays waiting until the test calls
  // held().
  launch_ = [&held](std::move_only_function<void()> work) { held = std::move(work); };
  EXPECT_EQ(start(), std::nullopt);
  EXPECT_EQ(proxy::state().token.access(), proxy::SessionAccess::waiting);

  // Awaited on the runtime's executor, which leaves this thread free to play the vault.
  auto waiting = boost::asio::co_spawn(net::runtime().executor(), proxy::state().token.settled(),
                                       boost::asio::use_future);
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  held();  // the vault answers
  // held() only posts the waiter's resumption to its own executor, so the result has to be waited
  // for here.
  EXPECT_EQ(waiting.get(), proxy::SessionAccess::known);
  EXPECT_EQ(current_token(), "tok");
}

TEST_F(SessionStore, ALockedKeyringKeepsTheSessionAndAsksAgainOnlyWhenTold) {
  vault_.entries.emplace(kSessionTarget, "stored");
  vault_.locked = true;  // the first prompt is dismissed
  EXPECT_EQ(start(), std::nullopt);
  // finish_load reads twice, first with Unlock::never and then with Unlock::ask; only the second
  // shows a prompt.
  EXPECT_EQ(vault_.prompts, 1);
  EXPECT_EQ(proxy::state().token.access(), proxy::SessionAccess::locked);
  EXPECT_EQ(in_vault(kSessionTarget), "stored");
  EXPECT_FALSE(fs::exists(file("session")));

  // The trust value of a sign-in never brings the prompt back.
  vault_.entries.emplace(kTrustTarget, "trust");
  EXPECT_EQ(read_mfa_trust(), std::nullopt);
  EXPECT_EQ(vault_.prompts, 1);

  // One answer for each unlock below: the first is dismissed and locks the slot again, the second
  // opens the keyring, taking the count from 1 to 3.
  vault_.prompt_answers = {false, true};
  EXPECT_TRUE(unlock_again(launch_));
  EXPECT_EQ(proxy::state().token.access(), proxy::SessionAccess::locked);
  EXPECT_TRUE(unlock_again(launch_));
  EXPECT_EQ(vault_.prompts, 3);
  EXPECT_EQ(proxy::state().token.access(), proxy::SessionAccess::known);
  EXPECT_EQ(current_token(), "stored");
  EXPECT_FALSE(unlock_again(launch_));  // only from a locked slot
  EXPECT_EQ(vault_.prompts, 3);
}

TEST_F(SessionStore, SigningInPastALockedKeyringUsesTheFileUntilTheKeyringOpens) {
  vault_.entries.emplace(kSessionTarget, "old");
  vault_.locked = true;
  start();
  go_on_without_vault();
  EXPECT_EQ(proxy::state().token.access(), proxy::SessionAccess::known);
  EXPECT_EQ(current_token(), std::nullopt);

  set_session("new");
  EXPECT_EQ(current_token(), "new");
  // The locked vault refused the write, so the new token went to the file while the vault kept the
  // old one. This is why load() must prefer the file.
  EXPECT_EQ(read_file("session"), "new");
  EXPECT_EQ(in_vault(kSessionTarget), "old");

  // Still locked at the next start: the file's token, and no prompt for it.
  EXPECT_EQ(restart(), "new");
  // A token from the file makes the slot known at once, so finish_load only tries a vault write
  // and never reads with Unlock::ask.
  EXPECT_EQ(vault_.prompts, 1);
  EXPECT_EQ(read_file("session"), "new");

  vault_.locked = false;
  // With the keyring open, this start writes the file's token over "old" and then removes the
  // file.
  EXPECT_EQ(restart(), "new");
  EXPECT_EQ(in_vault(kSessionTarget), "new");
  EXPECT_FALSE(fs::exists(file("session")));
}

TEST_F(SessionStore, ASignOutBehindALockedKeyringStaysSignedOut) {
  vault_.entries.emplace(kSessionTarget, "old");
  vault_.locked = true;
  start();
  go_on_without_vault();
  set_session("new");
  // The vault refuses the removal, so clear_session writes the session-cleared file to mark the
  // remaining entry as stale.
  clear_session();
  EXPECT_EQ(in_vault(kSessionTarget), "old");  // the keyring could not be changed

  // Locked or open, the entry left behind signs nobody in, and is removed once it can be.
  EXPECT_EQ(restart(), std::nullopt);
  // finish_load checks that marker before any vault read, so the locked keyring causes no second
  // prompt.
  EXPECT_EQ(vault_.prompts, 1);
  vault_.locked = false;
  EXPECT_EQ(restart(), std::nullopt);
  EXPECT_EQ(in_vault(kSessionTarget), std::nullopt);

  // A marker still in place at the next start would discard this token; it goes when the stale
  // entry is removed, and also when the vault takes a new token.
  set_session("after");
  EXPECT_EQ(restart(), "after");
}

TEST_F(SessionStore, RefusedWritesGoToAPrivateFileUntilTheVaultTakesThem) {
  start();
  // Added after start(), so the slot has not loaded it and the entry only shows whether a refused
  // write changes the vault.
  vault_.entries.emplace(kSessionTarget, "older");
  vault_.fail_write = true;
  set_session("tok-1");
  EXPECT_EQ(current_token(), "tok-1");
  EXPECT_EQ(read_file("session"), "tok-1");
  EXPECT_EQ(file_mode("session"), 0600u);
  EXPECT_EQ(in_vault(kSessionTarget), "older");  // the vault keeps what it held

  vault_.fail_write = false;
  set_session("tok-2");
  EXPECT_EQ(in_vault(kSessionTarget), "tok-2");
  EXPECT_EQ(vault_.users.at(std::string(kSessionTarget)), "session");
  EXPECT_FALSE(fs::exists(file("session")));
}

TEST_F(SessionStore, ValuesOverTheVaultLimitNeverReachIt) {
  start();
  // 2000 ASCII letters are 2000 units, over the limit of 1280, so fits_vault turns the token away
  // before the vault is called.
  const std::string long_token(2000, 'k');
  set_session(long_token);
  EXPECT_EQ(vault_.writes, 0);
  EXPECT_EQ(read_file("session"), long_token);
  EXPECT_EQ(current_token(), long_token);

  // The next start reads it from the file and, still too long, writes the file again.
  EXPECT_EQ(restart(), long_token);
  EXPECT_EQ(vault_.writes, 0);
  EXPECT_EQ(read_file("session"), long_token);

  // Exactly at the limit, counted in UTF-16 units: 640 emoji are 1280 units.
  std::string at_limit;
  // Each emoji is four bytes but two units: 640 make 2560 bytes and 1280 units, so a limit counted
  // in bytes would wrongly refuse this token.
  for (int i = 0; i < 640; ++i) at_limit += "\xF0\x9F\x98\x80";
  set_session(at_limit);
  EXPECT_EQ(in_vault(kSessionTarget), at_limit);
  // One more letter makes 1281 units, which sends the token to the file.
  set_session(at_limit + "a");
  EXPECT_EQ(read_file("session"), at_limit + "a");
}

TEST_F(SessionStore, AnEmptyTokenIsKeptButCountsAsNoSessionAtTheNextStart) {
  start();
  set_session("");
  // The slot holds an empty string here, which is not the same as nullopt; only the read at the
  // next start turns an empty vault value into no session.
  EXPECT_EQ(current_token(), "");
  EXPECT_EQ(in_vault(kSessionTarget), "");
  EXPECT_EQ(restart(), std::nullopt);
}

TEST_F(SessionStore, ClearRemovesTheSessionAndTheCacheButKeepsTheTrust) {
  start();
  set_session("tok");
  save_mfa_trust("tr");
  // Written by hand, since the vault took the token and set_session left no file for clear_session
  // to remove.
  write_file("session", "stale");
  fs::create_directories(blobs());
  // The temporary stream closes at the end of this statement, so the blob is on disk before the
  // cache is wiped.
  std::ofstream(blobs() / std::string(64, 'a')) << "blob";
  vault_.fail_remove = true;  // failures are absorbed; the rest still happens

  clear_session();
  EXPECT_EQ(current_token(), std::nullopt);
  EXPECT_FALSE(fs::exists(file("session")));
  EXPECT_EQ(in_vault(kTrustTarget), "tr");
  // The wipe empties the cache directory but keeps the directory itself.
  EXPECT_TRUE(fs::is_directory(blobs()));
  EXPECT_TRUE(fs::is_empty(blobs()));

  vault_.fail_remove = false;
  set_session("tok");
  clear_session();
  EXPECT_EQ(in_vault(kSessionTarget), std::nullopt);
}

TEST_F(SessionStore, TrustIsReadFromTheVaultElseFromItsFile) {
  start();
  EXPECT_EQ(read_mfa_trust(), std::nullopt);
  write_file("mfa-trust", "plain-trust");
  EXPECT_EQ(read_mfa_trust(), "plain-trust");
  vault_.entries.emplace(kTrustTarget, " from-vault ");
  EXPECT_EQ(read_mfa_trust(), " from-vault ");  // the caller trims
  vault_.fail_read = true;
  // A failed vault read falls back to the file, although the vault still has an entry.
  EXPECT_EQ(read_mfa_trust(), "plain-trust");

  vault_.fail_read = false;
  vault_.fail_write = true;
  save_mfa_trust("saved");
  // The refused write replaces the file's earlier "plain-trust".
  EXPECT_EQ(read_file("mfa-trust"), "saved");
  EXPECT_EQ(file_mode("mfa-trust"), 0600u);
}

}  // namespace
}  // namespace fq::session
