#pragma once
// The one window, "main": a GTK window holding the WebKit view of the local origin, with the
// navigation policy, downloads and the saved window state.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.hpp"
#include "platform/linux/gobject.hpp"
#include "platform/linux/scheme_handler.hpp"
#include "platform/opener.hpp"
#include "platform/windows.hpp"
#include "shell/window_state.hpp"

namespace fq::platform::gtk {

// One extra certificate trusted for one host: developer builds only, for a local sync service
// with a self-signed certificate.
struct ExtraTrust {
  std::filesystem::path certificate;
  std::string host;
};

enum class Navigation { allow, open_externally, deny };
using NavigationPolicy = std::function<Navigation(std::string_view url)>;

struct WindowsConfig {
  RequestHandler handler;
  NavigationPolicy navigation;  // top-level navigations the page starts
  NavigationPolicy new_window;  // target "_blank" and window.open
  std::optional<ExtraTrust> extra_trust;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

class MainWindow final : public Windows {
 public:
  MainWindow(GtkApplication* application, Folders& folders, Opener& opener, WindowsConfig config);
  ~MainWindow() override;

  // Starts the main view's page without its window, so WebKit's processes start while the rest
  // of set-up runs; create_main then shows it. Its requests wait for the UI thread, which set-up
  // holds until it is done.
  Result<void> prepare(const MainWindowSettings& settings);
  Result<void> create_main(const MainWindowSettings& settings) override;
  bool exists(std::string_view label) override;
  Result<void> navigate(std::string_view label, std::string_view url) override;
  Result<void> unminimize(std::string_view label) override;
  Result<void> show(std::string_view label) override;
  Result<void> focus(std::string_view label) override;

  // Runs `work` on the UI thread once the page has loaded for the first time (at once if it has).
  void after_first_load(std::move_only_function<void()> work);

  // Takes the window's state while it still exists; written by save_state at exit.
  void capture_state();
  void save_state();

  // Signal handlers (plain functions hand them back here).
  void on_configure();
  void on_window_state(GdkWindowState state);
  void on_load_finished();
  bool on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_create(WebKitNavigationAction* action);
  void on_download(WebKitDownload* download);

 private:
  Result<WebKitWebContext*> make_context(const MainWindowSettings& settings);
  void restore_state();
  Result<void> check(std::string_view label) const;

  GtkApplication* application_;
  Folders& folders_;
  Opener& opener_;
  WindowsConfig config_;
  std::string label_;
  std::string prepared_url_;
  std::filesystem::path state_file_;
  Ref<WebKitWebContext> context_;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  std::optional<shell::WindowStateTracker> tracker_;
  bool captured_ = false;
  bool loaded_once_ = false;
  std::vector<std::move_only_function<void()>> after_load_;
};

}  // namespace fq::platform::gtk
