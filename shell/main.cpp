// The desktop program: one GTK window showing the web UI from the local origin, one process per
// user, deep links handed over from later starts.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "net/runtime.hpp"
#include "origin/router.hpp"
#include "platform/linux/appimage_installer.hpp"
#include "platform/linux/linux_app.hpp"
#include "platform/linux/secret_vault.hpp"
#include "shell/config.hpp"
#include "shell/deep_link.hpp"
#include "shell/environment.hpp"
#include "shell/main_window.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/setup.hpp"

namespace {

namespace gtk = fq::platform::gtk;

gtk::Navigation to_platform(fq::shell::NavigationDecision d) {
  switch (d) {
    case fq::shell::NavigationDecision::allow:
      return gtk::Navigation::allow;
    case fq::shell::NavigationDecision::open_externally:
      return gtk::Navigation::open_externally;
    case fq::shell::NavigationDecision::deny:
      break;
  }
  return gtk::Navigation::deny;
}

#ifdef FERNQUILL_DEV_TRUST
// Developer builds trust one extra certificate for the sync host (without its port), so a local
// sync service can use a self-signed one. Release builds have no such switch.
constexpr const char* kDevCertificateVariable = "FERNQUILL_DEV_SYNC_CERT";

std::string host_without_port(std::string_view host) {
  if (host.starts_with('[')) return std::string(host.substr(1, host.find(']') - 1));
  return std::string(host.substr(0, host.rfind(':')));
}

std::optional<gtk::ExtraTrust> extra_trust() {
  const auto file = fq::shell::variable(fq::shell::process_environment(), kDevCertificateVariable);
  if (!file || file->empty()) return std::nullopt;
  const auto values = fq::shell::read_startup_values(fq::shell::process_environment());
  const std::string host = host_without_port(values.sync_host);
  if (host.empty()) return std::nullopt;
  return gtk::ExtraTrust{.certificate = *file, .host = host};
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  static gtk::LinuxApp* app = nullptr;

  gtk::WindowsConfig windows{
      .handler = [](fq::net::Request r) { return fq::origin::handle(*app, std::move(r)); },
      .navigation =
          [](std::string_view url) { return to_platform(fq::shell::decide_navigation(url)); },
      .new_window =
          [](std::string_view url) { return to_platform(fq::shell::decide_new_window(url)); },
      .started = started,
  };
#ifdef FERNQUILL_DEV_TRUST
  windows.extra_trust = extra_trust();
#endif

  static gtk::LinuxApp linux_app(std::string(fq::config::identifier()),
                                 std::make_unique<fq::platform::linux_desktop::SecretVault>(),
                                 std::make_unique<fq::platform::linux_desktop::AppImageInstaller>(),
                                 std::move(windows));
  app = &linux_app;

  // The window's settings are known before set-up, so its page starts while set-up runs.
  auto early_window = fq::shell::main_window_settings(
      linux_app.local_origin(),
      fq::shell::read_startup_values(fq::shell::process_environment()).debug_port);
  const auto status =
      linux_app.run(argc, argv,
                    {.setup =
                         [](fq::platform::App& a) {
                           fq::net::start_runtime();
                           fq::shell::SetupInputs inputs;
                           // The keyring's prompt waits for the window's start to be painted.
                           inputs.keyring_prompt = [](std::move_only_function<void()> ask) {
                             app->after_first_page(std::move(ask));
                           };
                           if (auto ok = fq::shell::setup(a, fq::net::runtime(), inputs); !ok)
                             fq::shell::stop_after_failed_setup(ok.error());
                         },
                     .second_start =
                         [](fq::platform::App& a, std::span<const std::string> arguments) {
                           fq::shell::on_second_start(a, arguments);
                         },
                     .early_window = std::move(early_window)});
  if (!status) {
    std::fprintf(stderr, "%.*s: %s\n", int(fq::shell::kRunFailed.size()),
                 fq::shell::kRunFailed.data(), status.error().message.c_str());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }
  // Nothing is torn down: the runtime's tasks may still hold requests when the window closes.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(*status);
}
