#pragma once
// The credential vault: the operating system's store for the session's secrets.

#include <string.h>  // explicit_bzero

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

class Vault {
 public:
  virtual ~Vault() = default;
  // The secret stored for `entry`, or nothing when there is none.
  virtual Result<std::optional<std::string>> read(const VaultEntry& entry) = 0;
  virtual Result<void> write(const VaultEntry& entry, std::string_view secret) = 0;
  virtual Result<void> remove(const VaultEntry& entry) = 0;
};

// Overwrites a secret's bytes before its buffer is released.
inline void wipe(std::string& secret) {
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
}

}  // namespace fq::platform
