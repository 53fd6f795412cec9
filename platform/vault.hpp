#pragma once
// The credential vault: the operating system's store for the session's secrets.

#include <string.h>  // explicit_bzero

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace fq::platform {

// One record of the vault, named the way every platform's store needs it.
struct VaultEntry {
  std::string_view service;  // the application identifier
  std::string_view user;     // "session" or "mfa-trust"
  std::string_view target;   // user, ".", service: the record's name where the store wants one
};

// Why the vault did not do what was asked. `locked`: the store is there but locked, and was not
// opened (the user dismissed the unlock prompt, or the call was not allowed to show one).
struct VaultFailure {
  bool locked = false;
  std::string message;
};

template <class T>
using VaultResult = std::expected<T, VaultFailure>;

// A locked store asks its user for a password. Only a read that the user is waiting for may
// cause that prompt; everything else treats a locked store as refusing.
enum class Unlock { ask, never };

class Vault {
 public:
  virtual ~Vault() = default;
  // The secret stored for `entry`, or nothing when there is none. May block on a prompt for as
  // long as the user takes when `unlock` is ask.
  virtual VaultResult<std::optional<std::string>> read(const VaultEntry& entry, Unlock unlock) = 0;
  // Neither ever prompts.
  virtual VaultResult<void> write(const VaultEntry& entry, std::string_view secret) = 0;
  virtual VaultResult<void> remove(const VaultEntry& entry) = 0;
};

inline std::unexpected<VaultFailure> vault_refused(std::string message, bool locked = false) {
  return std::unexpected(VaultFailure{locked, std::move(message)});
}

// Overwrites a secret's bytes before its buffer is released.
inline void wipe(std::string& secret) {
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
}

}  // namespace fq::platform
