// The desktop program. Until the window lands it runs set-up headless and waits for a signal.

#include <csignal>
#include <cstdio>

#include "net/runtime.hpp"
#include "platform/app.hpp"
#include "platform/deep_links.hpp"
#include "platform/windows.hpp"
#include "platform/xdg_folders.hpp"
#include "shell/config.hpp"
#include "shell/setup.hpp"

namespace {

class NoWindows final : public fq::platform::Windows {
 public:
  fq::Result<void> create_main(const fq::platform::MainWindowSettings&) override { return {}; }
  bool exists(std::string_view) override { return false; }
  fq::Result<void> navigate(std::string_view, std::string_view) override { return {}; }
  fq::Result<void> unminimize(std::string_view) override { return {}; }
  fq::Result<void> show(std::string_view) override { return {}; }
  fq::Result<void> focus(std::string_view) override { return {}; }
};

class NoDeepLinks final : public fq::platform::DeepLinks {
 public:
  fq::Result<std::vector<std::string>> start_urls() override { return std::vector<std::string>{}; }
  void subscribe(Handler) override {}
};

class HeadlessApp final : public fq::platform::App {
 public:
  fq::platform::Folders& folders() override { return folders_; }
  fq::platform::Windows& windows() override { return windows_; }
  fq::platform::DeepLinks& deep_links() override { return links_; }
  std::string local_origin() const override { return "fernquill://localhost/"; }

 private:
  fq::platform::XdgFolders folders_{std::string(fq::config::identifier())};
  NoWindows windows_;
  NoDeepLinks links_;
};

}  // namespace

int main() {
  // Blocked before any thread starts, so every thread inherits it and sigwait sees the signal.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  fq::net::start_runtime();
  static HeadlessApp app;
  if (auto ok = fq::shell::setup(app, fq::net::runtime(), {}); !ok)
    fq::shell::stop_after_failed_setup(ok.error());
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
