#pragma once
// The credential vault on Linux: the Secret Service (GNOME Keyring, KWallet) through libsecret.
// Each entry is one password item with the attributes service and account; its label is the
// entry's target name.

#include "platform/vault.hpp"

namespace fq::platform::linux_desktop {

class SecretVault final : public Vault {
 public:
  Result<std::optional<std::string>> read(const VaultEntry& entry) override;
  Result<void> write(const VaultEntry& entry, std::string_view secret) override;
  Result<void> remove(const VaultEntry& entry) override;
};

}  // namespace fq::platform::linux_desktop
