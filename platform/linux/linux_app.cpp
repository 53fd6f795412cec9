/*
 * Runs the GTK application from opening the display to the last write of the window state. run
 * builds the application, window object and notifier, registers on the session bus and enters the
 * event loop. Command lines then arrive in on_command_line, which passes the first to the setup
 * hook and later ones to second_start. exit captures the window state on the UI thread and quits
 * the loop, after which run saves it.
 */
#include "platform/linux/linux_app.hpp"

#include <glib-unix.h>

#include <csignal>

#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/linux/request_uri.hpp"
#include "platform/linux/software_drawing.hpp"
#include "platform/linux/ui_thread.hpp"

namespace fq::platform::gtk {

Result<std::vector<std::string>> ArgumentDeepLinks::start_urls() {
  // Only the program path plus one argument counts: with three entries the result is empty even if
  // one is a link.
  if (arguments_.size() != 2) return std::vector<std::string>{};
  Chars scheme(g_uri_parse_scheme(arguments_[1].c_str()));
  if (!scheme || !text::iequals(scheme.get(), kScheme)) return std::vector<std::string>{};
  return std::vector<std::string>{arguments_[1]};
}

// identifier is copied into identifier_ before it is moved into folders_, which relies on the
// order in which the members are declared.
LinuxApp::LinuxApp(std::string identifier, std::unique_ptr<Vault> vault,
                   std::unique_ptr<Installer> installer, WindowsConfig windows)
    : identifier_(identifier),
      folders_(std::move(identifier)),
      vault_(std::move(vault)),
      installer_(std::move(installer)),
      windows_config_(std::move(windows)) {}

LinuxApp::~LinuxApp() = default;

Result<int> LinuxApp::run(int argc, char** argv, Hooks hooks) {
  hooks_ = std::move(hooks);
  prefer_plain_drawing();
  if (!gtk_init_check(&argc, &argv)) return fail("cannot open the display");
  // With this flag GApplication forwards a second start's command line to the first process, where
  // it arrives as the command-line signal.
  application_ = Ref<GtkApplication>::adopt(
      gtk_application_new(identifier_.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
  GApplication* app = G_APPLICATION(application_.get());
  windows_ = std::make_unique<MainWindow>(application_.get(), folders_, opener_,
                                          std::move(windows_config_));
  notifier_ = std::make_unique<GioNotifier>(app);
  g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), this);
  // A session that ends, or a terminal's Ctrl+C, closes the program like its window does, so
  // the window state is still written.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        signal,
        [](gpointer self) -> gboolean {
          static_cast<LinuxApp*>(self)->exit();
          return G_SOURCE_CONTINUE;
        },
        this);

  ErrorSlot error;
  // Registering ahead of g_application_run settles whether this process is the first; the
  // is_remote checks below mean nothing before it.
  if (!g_application_register(app, nullptr, error.out())) return fail(error.message());
  if (!g_application_get_is_remote(app) && g_application_get_dbus_connection(app) == nullptr)
    log::warn("app", "no session bus: single instance is off, every start opens its own window");
  if (!g_application_get_is_remote(app) && hooks_.early_window) {
    if (auto prepared = windows_->prepare(*hooks_.early_window); !prepared)
      log::warn("app", "page not started early: {}", prepared.error().message);
  }
  const int status = g_application_run(app, argc, argv);
  // In a second start's process no state was captured, so this writes nothing there.
  windows_->save_state();
  return status;
}

int LinuxApp::on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
  auto& self = *static_cast<LinuxApp*>(data);
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &argc);
  std::vector<std::string> arguments(argv, argv + argc);
  g_strfreev(argv);
  // The first command line is this process's own; every later one is a second start's.
  if (!self.set_up_) {
    // Set before the hook runs, so a command line arriving during setup would go to second_start.
    self.set_up_ = true;
    // Stored ahead of setup so that start_urls can already answer inside the hook.
    self.links_.set_arguments(std::move(arguments));
    self.hooks_.setup(self);
  } else {
    self.hooks_.second_start(self, arguments);
  }
  return 0;
}

void LinuxApp::exit() {
  run_on_ui([this] {
    // Quitting ends the loop without a delete-event, so the state has to be captured here.
    windows_->capture_state();
    g_application_quit(G_APPLICATION(application_.get()));
  });
}

std::string LinuxApp::local_origin() const {
  return std::string(kLocalOrigin);
}

}  // namespace fq::platform::gtk
