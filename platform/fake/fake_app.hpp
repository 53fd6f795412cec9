/*
 * Stands in for the operating system in tests. FakeApp owns one fake of each service and hands it
 * out through the App interface; a test sets paths, failure flags or scripted answers beforehand,
 * runs the shell code, then reads what was recorded. Failure flags are looked at on each call and
 * stay set until the test clears them. FakeVault alone takes a lock, so calls to any other fake
 * must not overlap.
 */
#pragma once
// In-memory twins of the platform services, recording what the shell asked of them.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/deep_links.hpp"
#include "platform/folders.hpp"
#include "platform/installer.hpp"
#include "platform/notifier.hpp"
#include "platform/opener.hpp"
#include "platform/vault.hpp"
#include "platform/windows.hpp"

namespace fq::platform::fake {

// Returns the paths the test has set, without creating or checking them; an unset path comes back
// empty, as a success.
class FakeFolders final : public Folders {
 public:
  std::filesystem::path data, cache;
  bool fail_data = false, fail_cache = false;
  Result<std::filesystem::path> app_data_dir() override {
    if (fail_data) return fail("no application data folder");
    return data;
  }
  Result<std::filesystem::path> local_cache_dir() override {
    if (fail_cache) return fail("no local cache folder");
    return cache;
  }
};

// Keeps the settings of each created window and a log of the later calls. Nothing removes a
// window, so a label exists from its creation onward.
class FakeWindows final : public Windows {
 public:
  std::vector<MainWindowSettings> created;
  // One list for all four kinds preserves their order relative to each other. Window creation is
  // not logged here.
  std::vector<std::string> calls;  // "navigate <url>", "unminimize", "show", "focus"
  bool fail_create = false;

  Result<void> create_main(const MainWindowSettings& settings) override {
    // Refuses before recording, so exists() stays false for a window that was not made.
    if (fail_create) return fail("window creation refused");
    created.push_back(settings);
    return {};
  }
  bool exists(std::string_view label) override {
    for (const auto& w : created)
      if (w.label == label) return true;
    return false;
  }
  // The label is neither checked nor logged, so a call for an unknown window succeeds too; the
  // three calls below do the same.
  Result<void> navigate(std::string_view, std::string_view url) override {
    calls.push_back("navigate " + std::string(url));
    return {};
  }
  Result<void> unminimize(std::string_view) override {
    calls.emplace_back("unminimize");
    return {};
  }
  Result<void> show(std::string_view) override {
    calls.emplace_back("show");
    return {};
  }
  Result<void> focus(std::string_view) override {
    calls.emplace_back("focus");
    return {};
  }
};

// Subscribing just stores the handler. A later link arrives when the test calls `handler` itself,
// on the test's own thread.
class FakeDeepLinks final : public DeepLinks {
 public:
  std::vector<std::string> at_start;
  bool fail_start = false;
  // Empty until subscribe() runs, and calling an empty std::function throws. A second subscription
  // replaces the first.
  Handler handler;
  Result<std::vector<std::string>> start_urls() override {
    if (fail_start) return fail("deep-link service unavailable");
    return at_start;
  }
  void subscribe(Handler h) override { handler = std::move(h); }
};

// Keyed by target name. `limit` mimics a store that refuses long values on its own; `locked`
// a keyring that asks for its password before it hands out an existing entry. Calls may come
// from several threads at once, as the real vault's do; the tables are read directly only once
// they have ended.
class FakeVault final : public Vault {
 public:
  // The transparent comparator lets a lookup use the target as it is, without building a
  // std::string for it.
  std::map<std::string, std::string, std::less<>> entries;
  std::map<std::string, std::string, std::less<>> users;  // target -> user name written
  bool fail_read = false, fail_write = false, fail_remove = false;
  // The default sets no bound in practice. A secret of exactly `limit` bytes is still accepted:
  // with 10, ten bytes pass and eleven are refused.
  size_t limit = SIZE_MAX;
  int writes = 0;  // attempts that reached the vault, refused ones included

  bool locked = false;
  std::deque<bool> prompt_answers;  // at each prompt: true opens the keyring, false dismisses
  int prompts = 0;
  // Runs while read() holds the mutex, so it must not call this vault on the same thread, which
  // would deadlock. Calls from other threads wait until the prompt is over.
  std::function<void()> while_prompting;  // runs while a prompt is up

  VaultResult<std::optional<std::string>> read(const VaultEntry& entry, Unlock unlock) override {
    std::lock_guard lock(mutex_);
    if (fail_read) return vault_refused("vault unavailable");
    const auto it = entries.find(entry.target);
    // Tested before the lock state: a missing entry is a success with no value, and it raises no
    // prompt even on a locked keyring.
    if (it == entries.end()) return std::optional<std::string>();
    if (locked) {
      // A caller that forbids unlocking is refused without a prompt, so `prompts` does not change.
      // The extra true goes with the refusals for a locked keyring; the other refusals leave it
      // out.
      if (unlock == Unlock::never) return vault_refused("the keyring is locked", true);
      ++prompts;
      if (while_prompting) while_prompting();
      // An empty queue counts as a dismissed prompt. With answers {false, true}, the first read is
      // refused and the second opens the keyring.
      const bool opened = !prompt_answers.empty() && prompt_answers.front();
      if (!prompt_answers.empty()) prompt_answers.pop_front();
      if (!opened) return vault_refused("the keyring stayed locked", true);
      // The keyring stays open for later reads, writes and removals, until the test locks it
      // again.
      locked = false;
    }
    return std::optional<std::string>(it->second);
  }
  VaultResult<void> write(const VaultEntry& entry, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    ++writes;
    // Writing does not prompt: it is refused while locked, even for a new target, and has already
    // been counted above.
    if (locked) return vault_refused("the keyring is locked", true);
    if (fail_write || secret.size() > limit) return vault_refused("vault refused the write");
    // Replaces the secret of an existing target, and the next line does the same for its user
    // name.
    entries.insert_or_assign(std::string(entry.target), std::string(secret));
    users.insert_or_assign(std::string(entry.target), std::string(entry.user));
    return {};
  }
  VaultResult<void> remove(const VaultEntry& entry) override {
    std::lock_guard lock(mutex_);
    if (fail_remove) return vault_refused("vault unavailable");
    const auto it = entries.find(entry.target);
    // Removing what is not there succeeds, even while locked.
    if (it == entries.end()) return {};
    if (locked) return vault_refused("the keyring is locked", true);
    // The user name recorded at the write stays in `users`.
    entries.erase(it);
    return {};
  }

 private:
  // Held for the whole of each call, so entries, counters and the lock state change together.
  std::mutex mutex_;
};

class FakeNotifier final : public Notifier {
 public:
  // Title and body of each notification in order, copied because the views may not outlive the
  // call.
  std::vector<std::pair<std::string, std::string>> shown;
  Result<void> show(std::string_view title, std::string_view body) override {
    shown.emplace_back(title, body);
    return {};
  }
};

// URLs and revealed files go into separate lists, so the order between the two kinds is not
// recorded.
class FakeOpener final : public Opener {
 public:
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> revealed;
  Result<void> open_url(std::string_view url) override {
    opened.emplace_back(url);
    return {};
  }
  Result<void> reveal(const std::filesystem::path& file) override {
    revealed.push_back(file);
    return {};
  }
};

class FakeInstaller final : public Installer {
 public:
  std::vector<std::filesystem::path> installed;
  bool fail_install = false;
  Result<void> install(const std::filesystem::path& package) override {
    // A refused package is not added, so `installed` lists just the accepted ones.
    if (fail_install) return fail("installer refused");
    installed.push_back(package);
    return {};
  }
};

// The members are public so that a test can reach the fakes' own fields, which the interface
// references below do not show.
class FakeApp final : public App {
 public:
  FakeFolders folders_;
  FakeWindows windows_;
  FakeDeepLinks deep_links_;
  FakeVault vault_;
  FakeNotifier notifier_;
  FakeOpener opener_;
  FakeInstaller installer_;
  int exits = 0;
  Folders& folders() override { return folders_; }
  Windows& windows() override { return windows_; }
  DeepLinks& deep_links() override { return deep_links_; }
  Vault& vault() override { return vault_; }
  Notifier& notifier() override { return notifier_; }
  Opener& opener() override { return opener_; }
  Installer& installer() override { return installer_; }
  // Counts the request and returns; no event loop is ended, so a test can check that exit was
  // asked for exactly once.
  void exit() override { ++exits; }
  std::string local_origin() const override { return "fernquill://localhost/"; }
};

}  // namespace fq::platform::fake
