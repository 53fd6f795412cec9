/*
 * Serves the App interface from members held by value: HeadlessApp hands out references to them,
 * so these are valid for as long as it lives. Requests that would need a window, a vault write or
 * an installer come back as errors, while the remaining queries and steps succeed with an empty
 * result. Folders come from XdgFolders.
 */
#pragma once
// The platform without a window system: used by the loopback development host. There is no
// window, no credential vault (so the session store uses its protected fallback file), and
// notifications, openers and installs are only logged or refused.

#include <string>

#include "platform/app.hpp"
#include "platform/deep_links.hpp"
#include "platform/installer.hpp"
#include "platform/notifier.hpp"
#include "platform/opener.hpp"
#include "platform/vault.hpp"
#include "platform/windows.hpp"
#include "platform/xdg_folders.hpp"

namespace fq::platform::headless {

class NoWindows final : public Windows {
 public:
  // Succeeds although no window comes into being, so a caller that checks the result carries on;
  // exists still answers false afterwards.
  Result<void> create_main(const MainWindowSettings&) override { return {}; }
  bool exists(std::string_view) override { return false; }
  Result<void> navigate(std::string_view, std::string_view) override { return fail("no window"); }
  Result<void> unminimize(std::string_view) override { return fail("no window"); }
  Result<void> show(std::string_view) override { return fail("no window"); }
  Result<void> focus(std::string_view) override { return fail("no window"); }
};

class NoDeepLinks final : public DeepLinks {
 public:
  Result<std::vector<std::string>> start_urls() override { return std::vector<std::string>{}; }
  // The handler is dropped and so is never called.
  void subscribe(Handler) override {}
};

class NoVault final : public Vault {
 public:
  // Success with an empty optional means that the entry is absent, which a caller can tell apart
  // from a failed read.
  VaultResult<std::optional<std::string>> read(const VaultEntry&, Unlock) override {
    return std::optional<std::string>();
  }
  // Refused rather than quietly accepted, because read could never give the value back.
  VaultResult<void> write(const VaultEntry&, std::string_view) override {
    return vault_refused("no credential vault");
  }
  // Nothing is ever stored, so the entry counts as gone already and removal succeeds.
  VaultResult<void> remove(const VaultEntry&) override { return {}; }
};

class LogNotifier final : public Notifier {
 public:
  Result<void> show(std::string_view title, std::string_view body) override;
};

class LogOpener final : public Opener {
 public:
  Result<void> open_url(std::string_view url) override;
  Result<void> reveal(const std::filesystem::path& file) override;
};

class NoInstaller final : public Installer {
 public:
  // Fails whatever the package is, without looking at it.
  Result<void> install(const std::filesystem::path&) override {
    return fail("installing is not possible without the desktop program");
  }
};

class HeadlessApp : public App {
 public:
  explicit HeadlessApp(std::string local_origin, std::string identifier)
      : origin_(std::move(local_origin)), folders_(std::move(identifier)) {}
  Folders& folders() override { return folders_; }
  Windows& windows() override { return windows_; }
  DeepLinks& deep_links() override { return links_; }
  Vault& vault() override { return vault_; }
  Notifier& notifier() override { return notifier_; }
  Opener& opener() override { return opener_; }
  Installer& installer() override { return installer_; }
  void exit() override;
  std::string local_origin() const override { return origin_; }

 private:
  std::string origin_;
  XdgFolders folders_;
  NoWindows windows_;
  NoDeepLinks links_;
  NoVault vault_;
  LogNotifier notifier_;
  LogOpener opener_;
  NoInstaller installer_;
};

}  // namespace fq::platform::headless
