#pragma once
// The session store: the session token and the MFA trust value, kept in the credential vault
// across runs, or in a file readable by the user alone when the vault refuses a write. None of
// these operations reports a failure: a value that cannot be stored or read is simply absent.
// All but current_token may block on the vault or the disk: call them from the blocking pool.

#include <filesystem>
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

// Fixes the session file path and gives the stored token, if any. `identifier` is the
// application identifier, the vault's service name.
std::optional<std::string> load(platform::App& app, const std::filesystem::path& app_data_dir,
                                std::string_view identifier);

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
