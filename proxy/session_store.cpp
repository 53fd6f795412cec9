#include "proxy/session_store.hpp"

#include <mutex>
#include <system_error>
#include <thread>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/process_record.hpp"
#include "base/text.hpp"
#include "offline/cache.hpp"
#include "platform/app.hpp"
#include "platform/vault.hpp"
#include "proxy/state.hpp"

namespace fq::session {
namespace {

struct Store {
  std::filesystem::path session_file;
  std::filesystem::path trust_file;
  // Left by a sign-out whose vault entry could not be removed (a locked keyring): that entry is
  // stale and must never sign anyone in again.
  std::filesystem::path cleared_file;
  std::string service;
  platform::Vault* vault;
  // Orders the writes and removals of the session entry; never held across a prompt.
  std::mutex mutex;
};
ProcessRecord<Store> g_store("session::load runs in setup");

struct Entry {
  std::string_view user;
  std::filesystem::path Store::*file;
};
constexpr Entry kSession{"session", &Store::session_file};
constexpr Entry kTrust{"mfa-trust", &Store::trust_file};

// A secret that wipes its bytes when it goes out of scope.
struct Secret {
  std::string text;
  ~Secret() { platform::wipe(text); }
};

// The vault's name for an entry: its user name, ".", the service name.
struct Target {
  std::string name;
  std::string_view service, user;
  platform::VaultEntry entry() const { return {service, user, name}; }
};

Target target_of(const Store& store, const Entry& e) {
  return Target{std::string(e.user) + "." + store.service, store.service, e.user};
}

bool fits_vault(std::string_view value) {
  const auto units = utf16_units(value);
  return units && *units <= kVaultLimitUnits;
}

void remove_file(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The fallback file's text; a file that is not UTF-8 text counts as no value.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  auto bytes = files::read_all(path);
  if (!bytes) return std::nullopt;
  if (!text::is_valid_utf8(*bytes)) {
    platform::wipe(*bytes);
    return std::nullopt;
  }
  return std::move(*bytes);
}

// True when the value went into the vault.
bool store(const Store& s, const Entry& e, std::string_view value) {
  if (fits_vault(value) && s.vault->write(target_of(s, e).entry(), value)) {
    remove_file(s.*e.file);
    return true;
  }
  (void)files::replace_atomically(s.*e.file, value, ".tmp", 0600);
  return false;
}

void store_session(const Store& s, std::string_view token) {
  if (store(s, kSession, token)) remove_file(s.cleared_file);  // the stale entry is replaced
}

// Reads the vault's session into the slot; a keyring that stays locked locks the slot out. False,
// leaving the slot waiting, when the keyring is locked and `unlock` is never.
bool settle_from_vault(const Store& s, platform::Unlock unlock) {
  proxy::TokenSlot& slot = proxy::state().token;
  auto value = s.vault->read(target_of(s, kSession).entry(), unlock);
  if (!value && value.error().locked && unlock == platform::Unlock::never) return false;
  if (!value) {
    log::warn("session", "no stored session from the vault: {}", value.error().message);
    if (value.error().locked)
      slot.lock_out();
    else
      slot.set(std::nullopt);
    return true;
  }
  if (!*value || (*value)->empty()) {
    slot.set(std::nullopt);
    return true;
  }
  Secret held{std::move(**value)};
  slot.set(held.text);
  return true;
}

}  // namespace

std::optional<size_t> utf16_units(std::string_view utf8) {
  if (!text::is_valid_utf8(utf8)) return std::nullopt;
  size_t units = 0;
  for (const unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += c >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
  }
  return units;
}

std::optional<std::string> load(platform::App& app, const std::filesystem::path& app_data_dir,
                                std::string_view identifier) {
  auto made = std::make_unique<Store>();
  made->session_file = app_data_dir / "session";
  made->trust_file = made->session_file.parent_path() / "mfa-trust";
  made->cleared_file = made->session_file.parent_path() / "session-cleared";
  made->service = std::string(identifier);
  made->vault = &app.vault();
  g_store.init(std::move(made));
  const Store& s = g_store.get();

  // A token in the file wins over the vault: it is the newer one, written when the vault refused.
  if (auto file = read_file(s.session_file)) {
    Secret held{std::move(*file)};
    const std::string_view token = text::trim(held.text);
    if (!token.empty()) return std::string(token);
  }
  return std::nullopt;
}

Launch own_thread() {
  return [](std::move_only_function<void()> work) { std::thread(std::move(work)).detach(); };
}

Defer at_once() {
  return [](std::move_only_function<void()> work) { work(); };
}

void finish_load(const Launch& launch, const Defer& prompt_after) {
  launch([launch, prompt_after] {
    Store& s = g_store.get();
    proxy::TokenSlot& slot = proxy::state().token;
    if (slot.access() != proxy::SessionAccess::waiting) {
      // The file's token moves into the vault when the vault takes it without asking anyone.
      std::lock_guard lock(s.mutex);
      if (auto token = slot.get()) {
        Secret held{std::move(*token)};
        store_session(s, held.text);
      }
      return;
    }
    if (std::filesystem::exists(s.cleared_file)) {
      // Signed out while the keyring was locked: the entry left behind is not a session.
      if (s.vault->remove(target_of(s, kSession).entry())) remove_file(s.cleared_file);
      slot.set(std::nullopt);
      return;
    }
    // An open keyring answers at once; a locked one asks its user once the window is up.
    if (settle_from_vault(s, platform::Unlock::never)) return;
    prompt_after([launch] {
      launch([] { (void)settle_from_vault(g_store.get(), platform::Unlock::ask); });
    });
  });
}

bool unlock_again(const Launch& launch) {
  if (!proxy::state().token.reopen()) return false;
  launch([] { (void)settle_from_vault(g_store.get(), platform::Unlock::ask); });
  return true;
}

void go_on_without_vault() {
  proxy::state().token.leave_locked();
}

std::optional<std::string> current_token() {
  return proxy::state().token.get();
}

void set_session(std::string token) {
  Store& s = g_store.get();
  {
    std::lock_guard lock(s.mutex);
    store_session(s, token);
  }
  proxy::state().token.set(std::move(token));
}

void clear_session() {
  Store& s = g_store.get();
  {
    std::lock_guard lock(s.mutex);
    if (!s.vault->remove(target_of(s, kSession).entry()))
      (void)files::replace_atomically(s.cleared_file, "", ".tmp", 0600);
    remove_file(s.session_file);
  }
  offline::wipe();
  proxy::state().token.set(std::nullopt);
}

std::optional<std::string> read_mfa_trust() {
  const Store& s = g_store.get();
  // A sign-in never waits on a keyring prompt: a locked keyring's value is simply not sent.
  if (auto value = s.vault->read(target_of(s, kTrust).entry(), platform::Unlock::never);
      value && *value)
    return std::move(**value);
  return read_file(s.trust_file);
}

void save_mfa_trust(std::string_view value) {
  store(g_store.get(), kTrust, value);
}

const std::filesystem::path& session_file() {
  return g_store.get().session_file;
}

void reset_for_testing() {
  g_store.reset_for_testing();
}

}  // namespace fq::session
