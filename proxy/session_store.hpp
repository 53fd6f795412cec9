#pragma once
// The session store: the session token and the MFA trust value, kept in the credential vault
// across runs, or in a file readable by the user alone when the vault refuses a write. None of
// these operations reports a failure: a value that cannot be stored or read is simply absent.
// All but current_token may block on the vault or the disk: call them from the blocking pool.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fq::platform {
class App;
class Vault;
}  // namespace fq::platform

namespace fq::session {

// The vault refuses values longer than this many UTF-16 code units; the store does not ask it.
inline constexpr size_t kVaultLimitUnits = 1280;

// Set-up's part of `load session`: fixes the session file path and gives the token of the
// fallback file, if it holds one. It never asks the vault, which may sit behind an unlock prompt
// for as long as the user takes: that is finish_load's job, once the proxy state exists (its
// slot waits meanwhile when this gave nothing). `identifier` is the vault's service name.
std::optional<std::string> load(platform::App& app, const std::filesystem::path& app_data_dir,
                                std::string_view identifier);
// Runs vault work that may wait on a prompt for minutes: on its own thread in the program, so it
// never holds a thread of the blocking pool; tests run it inline.
using Launch = std::function<void(std::move_only_function<void()>)>;
Launch own_thread();
// Holds back the keyring's unlock prompt until the window has painted its start, so the prompt's
// own start-up costs the window nothing. The default lets it show at once.
using Defer = std::function<void(std::move_only_function<void()>)>;
Defer at_once();

// The vault's part: with a token from the file, moves it into the vault (never prompting); else
// reads the vault, and settles the slot with what it found. A locked keyring is asked to unlock
// once `prompt_after` lets it; when it stays locked the slot is locked out.
void finish_load(const Launch& launch = own_thread(), const Defer& prompt_after = at_once());

// The keyring stayed locked at start: asks it once more (the prompt shows again) and settles the
// slot. Returns at once; the slot waits meanwhile. False, doing nothing, unless the slot was
// locked out.
bool unlock_again(const Launch& launch = own_thread());
// The user goes on without the locked keyring: the slot becomes empty (signed out) and the
// stored session stays where it is.
void go_on_without_vault();

// A copy of the token in the proxy state's slot.
std::optional<std::string> current_token();
// Stores the token and puts it in the slot; an empty token is kept as it is.
void set_session(std::string token);
// Removes the stored token, wipes the attachment cache and empties the slot. The MFA trust value
// stays.
void clear_session();

std::optional<std::string> read_mfa_trust();
void save_mfa_trust(std::string_view value);

const std::filesystem::path& session_file();
void reset_for_testing();

// UTF-16 code units of a UTF-8 text; nothing when it is not valid UTF-8.
std::optional<size_t> utf16_units(std::string_view utf8);

}  // namespace fq::session
