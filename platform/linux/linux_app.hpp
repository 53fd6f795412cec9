#pragma once
// The desktop application on Linux: a GtkApplication ("app.fernquill.desktop") that keeps one
// process per user on the session bus, with the main window and the GIO services.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/deep_links.hpp"
#include "platform/installer.hpp"
#include "platform/linux/main_window.hpp"
#include "platform/linux/services.hpp"
#include "platform/vault.hpp"
#include "platform/xdg_folders.hpp"

namespace fq::platform::gtk {

// Deep links arrive as the program's one argument; a second start's arguments are handed to the
// shell's second-start rule by the application.
class ArgumentDeepLinks final : public DeepLinks {
 public:
  void set_arguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
  Result<std::vector<std::string>> start_urls() override;
  void subscribe(Handler handler) override { handler_ = std::move(handler); }

 private:
  std::vector<std::string> arguments_;
  Handler handler_;
};

struct Hooks {
  // The set-up hook: runs once in the first process, before any window exists. It ends the
  // program itself when it fails.
  std::function<void(App&)> setup;
  // A later start handed its argument list (program path first) to this process.
  std::function<void(App&, std::span<const std::string>)> second_start;
  // The main window's settings when they are known before set-up: the first process starts its
  // page right after taking the bus name, and set-up's window shows that page.
  std::optional<MainWindowSettings> early_window;
};

class LinuxApp final : public App {
 public:
  // `vault` and `installer` come from the caller, so each lives in its own target.
  LinuxApp(std::string identifier, std::unique_ptr<Vault> vault,
           std::unique_ptr<Installer> installer, WindowsConfig windows);
  ~LinuxApp() override;

  // Builds the application and runs its event loop until the window closes; the exit status.
  // Failing to build or start it is the error.
  Result<int> run(int argc, char** argv, Hooks hooks);

  Folders& folders() override { return folders_; }
  Windows& windows() override { return *windows_; }
  DeepLinks& deep_links() override { return links_; }
  Vault& vault() override { return *vault_; }
  Notifier& notifier() override { return *notifier_; }
  Opener& opener() override { return opener_; }
  Installer& installer() override { return *installer_; }
  void exit() override;
  std::string local_origin() const override;
  // Runs `work` on the UI thread once the main window's page has loaded.
  void after_first_page(std::move_only_function<void()> work) {
    windows_->after_first_load(std::move(work));
  }

 private:
  static int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self);

  std::string identifier_;
  XdgFolders folders_;
  GioOpener opener_;
  ArgumentDeepLinks links_;
  std::unique_ptr<Vault> vault_;
  std::unique_ptr<Installer> installer_;
  WindowsConfig windows_config_;
  Ref<GtkApplication> application_;
  std::unique_ptr<MainWindow> windows_;
  std::unique_ptr<GioNotifier> notifier_;
  Hooks hooks_;
  bool set_up_ = false;
};

}  // namespace fq::platform::gtk
