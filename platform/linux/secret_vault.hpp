#pragma once
// The credential vault on Linux: the Secret Service (GNOME Keyring, KWallet) through libsecret.
// Each entry is one password item with the attributes service and account; its label is the
// entry's target name. Only a read with Unlock::ask may bring up the keyring's password prompt.

#include <mutex>

#include "platform/vault.hpp"

namespace fq::platform::linux_desktop {

class SecretVault final : public Vault {
 public:
  VaultResult<std::optional<std::string>> read(const VaultEntry& entry, Unlock unlock) override;
  VaultResult<void> write(const VaultEntry& entry, std::string_view secret) override;
  VaultResult<void> remove(const VaultEntry& entry) override;

 private:
  std::mutex mutex_;  // one call at a time: the service connection is shared
};

}  // namespace fq::platform::linux_desktop
