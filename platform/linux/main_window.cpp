/*
 * Builds the WebKit view and the window around it, routes navigation and downloads, and carries
 * the window's placement from one run to the next. prepare makes the web context and starts
 * loading the page without a window; create_main puts that view into a window, restores the saved
 * placement and connects the window signals. While the window lives, its events feed tracker_;
 * capture_state takes the last reading and save_state writes it to the state file. Operations that
 * name a window pass through check first.
 */
#include "platform/linux/main_window.hpp"

#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/log.hpp"
#include "platform/linux/languages.hpp"
#include "platform/linux/request_bodies.hpp"
#include "platform/linux/ui_thread.hpp"

namespace fq::platform::gtk {
namespace {

namespace fs = std::filesystem;

// A web UI that is one page: no back-forward page cache, a small memory cache.
constexpr WebKitCacheModel kCacheModel = WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;
// A notes page has little to animate; painting without GL compositing costs the web process
// about 70 MiB less (measured under Xvfb: 173 → 103 MiB PSS) and looks the same.
constexpr WebKitHardwareAccelerationPolicy kAcceleration =
    WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
// The web process is asked to shed caches early; well below what would kill it.
constexpr guint kWebProcessMemoryLimitMiB = 1024;

// GLib's list ends with a null pointer and stays GLib's own, so the names are copied.
std::vector<std::string> system_languages() {
  std::vector<std::string> names;
  for (const char* const* n = g_get_language_names(); *n != nullptr; ++n) names.emplace_back(*n);
  return language_tags(names);
}

// Work areas leave out panels and docks and use desktop coordinates, so a monitor to the right of
// a 1920 wide one may start at x = 1920. Without a display the list is empty.
std::vector<shell::Rect> monitor_areas() {
  std::vector<shell::Rect> areas;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return areas;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle r;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &r);
    areas.push_back({r.x, r.y, r.width, r.height});
  }
  return areas;
}

std::optional<fs::path> local_path(const char* destination) {
  if (destination == nullptr) return std::nullopt;
  if (g_str_has_prefix(destination, "file:")) {
    Chars path(g_filename_from_uri(destination, nullptr, nullptr));
    if (!path) return std::nullopt;
    return fs::path(path.get());
  }
  return fs::path(destination);
}

MainWindow* self_of(gpointer data) {
  return static_cast<MainWindow*>(data);
}

}  // namespace

MainWindow::MainWindow(GtkApplication* application, Folders& folders, Opener& opener,
                       WindowsConfig config)
    : application_(application), folders_(folders), opener_(opener), config_(std::move(config)) {}

MainWindow::~MainWindow() = default;

// Makes the web context for prepare. The folder lookups come first, so a failure there returns
// before any WebKit object exists or the environment is changed.
Result<WebKitWebContext*> MainWindow::make_context(const MainWindowSettings& settings) {
  const fs::path data = FQ_TRY(folders_.app_data_dir()) / "webview";
  const fs::path cache = FQ_TRY(folders_.local_cache_dir()) / "webview";

  // Read by WebKit when its first context starts; loopback only, the port as given.
  if (settings.debug_port)
    g_setenv("WEBKIT_INSPECTOR_HTTP_SERVER", ("127.0.0.1:" + *settings.debug_port).c_str(), TRUE);

  auto manager = Ref<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMiB);
  auto context = Ref<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(g_object_new(
      WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(), "memory-pressure-settings",
      pressure, "process-swap-on-cross-site-navigation-enabled", FALSE, nullptr)));
  // g_object_new took the settings as a boxed value and left this copy with the caller, so it has
  // to be freed here.
  webkit_memory_pressure_settings_free(pressure);

  WebKitWebContext* ctx = context.get();
  webkit_web_context_set_sandbox_enabled(ctx, TRUE);
  webkit_web_context_set_cache_model(ctx, kCacheModel);
  const auto languages = system_languages();
  if (!languages.empty()) {
    // Holds bare pointers into languages, which must therefore stay alive until the call below is
    // done; the null at the end tells WebKit where the list stops.
    std::vector<const char*> list;
    for (const auto& l : languages) list.push_back(l.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(ctx, list.data());
  }
  register_scheme(ctx, config_.handler, &net::runtime);
  g_signal_connect(ctx, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer self) {
                     self_of(self)->on_download(d);
                   }),
                   this);
  if (config_.extra_trust) {
    ErrorSlot error;
    auto cert = Ref<GTlsCertificate>::adopt(
        g_tls_certificate_new_from_file(config_.extra_trust->certificate.c_str(), error.out()));
    // A certificate that cannot be loaded is only logged: the context is still made, without the
    // exception for that host.
    if (cert) {
      webkit_web_context_allow_tls_certificate_for_host(ctx, cert.get(),
                                                        config_.extra_trust->host.c_str());
      log::info("window", "developer build: trusting {} for {}",
                config_.extra_trust->certificate.string(), config_.extra_trust->host);
    } else {
      log::warn("window", "developer certificate not loaded: {}", error.message());
    }
  }
  // The reference moves into context_, so ctx stays valid as a borrowed pointer after this
  // function returns.
  context_ = std::move(context);
  return ctx;
}

// Starts the page before there is a window, so that loading can overlap the rest of the start. A
// second call is refused while a view exists.
Result<void> MainWindow::prepare(const MainWindowSettings& settings) {
  if (view_ != nullptr) return fail("the main view exists already");
  WebKitWebContext* ctx = FQ_TRY(make_context(settings));

  WebKitSettings* web_settings = webkit_settings_new();
  // window.open reaches the "create" signal only with this; the request then goes to the
  // system opener.
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, TRUE);
  webkit_settings_set_enable_developer_extras(web_settings, settings.debug_port.has_value());
  webkit_settings_set_hardware_acceleration_policy(web_settings, kAcceleration);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Added before the view exists and injected at document start in all frames, so it runs ahead of
  // the page's own scripts from the first load on.
  WebKitUserScript* guard = webkit_user_script_new(
      std::string(request_bodies_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, guard);
  webkit_user_script_unref(guard);
  // The context and the content manager can be given only at construction, so both have to be
  // complete by now.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "settings",
                                       web_settings, "user-content-manager", content, nullptr));
  // The view holds its own references to both objects; these two calls drop the ones made here.
  g_object_unref(web_settings);
  g_object_unref(content);
  // Also the source of the minimum size that restore_state reads back from the widget.
  gtk_widget_set_size_request(GTK_WIDGET(view_), settings.min_width, settings.min_height);

  g_signal_connect(
      view_, "decide-policy",
      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                     gpointer self) -> gboolean { return self_of(self)->on_decide_policy(d, t); }),
      this);
  g_signal_connect(
      view_, "create",
      G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* a, gpointer self) -> GtkWidget* {
        self_of(self)->on_create(a);
        // No widget means that WebKit opens no second view; on_create has already dealt with the
        // address.
        return nullptr;
      }),
      this);
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                     if (e == WEBKIT_LOAD_FINISHED) self_of(self)->on_load_finished();
                   }),
                   this);
  g_signal_connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
        log::warn("window", "the web process ended ({})",
                  reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit");
      }),
      nullptr);

  // Loading begins after the signals are connected, so no policy decision or load event of the
  // first page is missed.
  webkit_web_view_load_uri(view_, settings.start_url.c_str());
  prepared_url_ = settings.start_url;
  return {};
}

// Order matters: the view comes first, then the window that holds it, then the restored placement,
// and the window is shown last. A failed prepare or folder lookup returns before window_ is set,
// so the call can be repeated.
Result<void> MainWindow::create_main(const MainWindowSettings& settings) {
  if (window_ != nullptr) return fail("the main window exists already");
  // A view from an earlier prepare keeps its running load when the address is the same; a
  // different start_url replaces that load in the same view.
  if (view_ == nullptr) {
    FQ_TRY(prepare(settings));
  } else if (settings.start_url != prepared_url_) {
    webkit_web_view_load_uri(view_, settings.start_url.c_str());
  }
  state_file_ = FQ_TRY(folders_.app_data_dir()) / shell::kWindowStateFile;
  label_ = settings.label;

  window_ = gtk_application_window_new(application_);
  gtk_window_set_title(GTK_WINDOW(window_), settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), settings.width, settings.height);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Starts from the default size, so there is a state to save even when restore_state finds
  // nothing to restore.
  tracker_.emplace(
      shell::WindowState{.width = uint32_t(settings.width), .height = uint32_t(settings.height)});
  // Done before the window is shown, so it first appears at its restored place and not at the
  // default one.
  restore_state();

  g_signal_connect(window_, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     self_of(self)->on_configure();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                     self_of(self)->on_window_state(e->new_window_state);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     self_of(self)->capture_state();
                     // FALSE lets GTK go on and destroy the window; TRUE would keep it open.
                     return FALSE;
                   }),
                   this);
  // After a delete-event the state is already captured and the call here does nothing; it matters
  // when the window is destroyed without one. The view goes with its window, so both pointers are
  // cleared, and check then refuses later operations instead of letting them reach dead widgets.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* w = self_of(self);
                     w->capture_state();
                     w->window_ = nullptr;
                     w->view_ = nullptr;
                   }),
                   this);

  gtk_widget_show_all(window_);
  return {};
}

// Leaves the default size in place when the file cannot be read, does not parse or has no entry
// for this label; of these, only a file that does not parse is logged.
void MainWindow::restore_state() {
  const auto text = files::read_all(state_file_);
  if (!text) return;
  const auto states = shell::parse_window_states(*text);
  if (!states) {
    log::warn("window", "{} ignored: {}", state_file_.string(), states.error().message);
    return;
  }
  const auto it = states->find(label_);
  if (it == states->end()) return;
  const shell::WindowState& saved = it->second;
  GtkWindow* w = GTK_WINDOW(window_);
  int min_w = 0, min_h = 0;
  gtk_widget_get_size_request(GTK_WIDGET(view_), &min_w, &min_h);
  const auto areas = monitor_areas();
  const shell::Placement p =
      shell::restore_placement(saved, uint32_t(min_w), uint32_t(min_h), areas);
  gtk_window_set_default_size(w, int(p.width), int(p.height));
  // Without a position from restore_placement the window manager chooses the place.
  if (p.position) gtk_window_move(w, p.position->first, p.position->second);
  gtk_window_set_decorated(w, saved.decorated);
  if (saved.maximized) gtk_window_maximize(w);
  if (saved.fullscreen) gtk_window_fullscreen(w);
  // The window is always shown: a saved "visible": false would start a program nobody can see.
  shell::WindowState start = saved;
  // The tracker starts from the size that was applied, not from the saved one, since
  // restore_placement may have changed it to suit the minimum size and the monitors.
  start.width = p.width;
  start.height = p.height;
  start.visible = true;
  if (p.position) std::tie(start.x, start.y) = *p.position;
  tracker_.emplace(start);
}

// Also called by capture_state for a last reading, so it has to cope with a window that is gone or
// not yet realized.
void MainWindow::on_configure() {
  if (window_ == nullptr || !tracker_) return;
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) {
    const GdkWindowState s = gdk_window_get_state(gdk);
    // Modes are reported before the geometry, so the tracker already knows whether the size that
    // follows belongs to a maximized or fullscreen window.
    tracker_->modes(s & GDK_WINDOW_STATE_MAXIMIZED, s & GDK_WINDOW_STATE_FULLSCREEN);
  }
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  // Clamped before the cast: a size of -1 would otherwise become 4294967295.
  tracker_->placed(x, y, uint32_t(std::max(w, 0)), uint32_t(std::max(h, 0)));
}

void MainWindow::on_window_state(GdkWindowState state) {
  if (tracker_)
    tracker_->modes(state & GDK_WINDOW_STATE_MAXIMIZED, state & GDK_WINDOW_STATE_FULLSCREEN);
}

// Reached from delete-event, destroy and LinuxApp::exit. The first call that finds a window sets
// captured_, and later ones return at once. It must run while the window exists, because
// visibility and decoration are read from the widget.
void MainWindow::capture_state() {
  if (window_ == nullptr || !tracker_ || captured_) return;
  on_configure();
  tracker_->shown(gtk_widget_get_visible(window_));
  tracker_->decorated(gtk_window_get_decorated(GTK_WINDOW(window_)));
  captured_ = true;
}

void MainWindow::save_state() {
  // Without a capture there was no window in this process, or it was never read, and the existing
  // file is left as it is.
  if (!captured_ || state_file_.empty()) return;
  shell::WindowStates states;
  states.emplace(label_, tracker_->state());
  const auto written = files::replace_atomically(state_file_, shell::format_window_states(states));
  if (!written) log::warn("window", "window state not saved: {}", written.error().message);
}

void MainWindow::on_load_finished() {
  // Later navigations finish loading too, but only the first one reports the start time and runs
  // the waiting work.
  if (loaded_once_) return;
  loaded_once_ = true;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - config_.started);
  log::info("window", "page loaded {} ms after start", ms.count());
  // The list is emptied before the work runs, so a callback that registers more work does not
  // change the vector being walked; loaded_once_ is already true, so such work runs without being
  // queued.
  for (auto& work : std::exchange(after_load_, {})) work();
}

void MainWindow::after_first_load(std::move_only_function<void()> work) {
  // run_on_ui takes a copyable function; the work itself is moved once.
  auto held = std::make_shared<std::move_only_function<void()>>(std::move(work));
  // Both loaded_once_ and after_load_ are used on the UI thread only, so work handed in from
  // another thread needs no lock and cannot slip between the check and the queueing.
  run_on_ui([this, held] {
    if (loaded_once_)
      (*held)();
    else
      after_load_.push_back(std::move(*held));
  });
}

// Returning true tells WebKit that the decision was made here; false leaves it to WebKit.
// Navigations and new windows have separate policies, so the same address can be allowed in the
// view and sent to the system opener when it asks for a window.
bool MainWindow::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return false;  // responses: WebKit's own choice (show, or download what it cannot show)
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A missing address is judged as an empty one, so the policy still decides.
  const std::string_view url = uri != nullptr ? uri : "";
  const NavigationPolicy& policy = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
                                       ? config_.navigation
                                       : config_.new_window;
  switch (policy(url)) {
    case Navigation::allow:
      webkit_policy_decision_use(decision);
      return true;
    case Navigation::open_externally:
      (void)opener_.open_url(url);
      break;
    case Navigation::deny:
      break;
  }
  // Reached for deny and for open_externally: in both cases the view itself stays on its page.
  webkit_policy_decision_ignore(decision);
  return true;
}

// Asks the same new_window policy as on_decide_policy. Only open_externally has an effect here;
// allow and deny both end without a new view.
void MainWindow::on_create(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view url = uri != nullptr ? uri : "";
  if (config_.new_window(url) == Navigation::open_externally) (void)opener_.open_url(url);
}

void MainWindow::on_download(WebKitDownload* download) {
  // "failed" comes before "finished"; the flag keeps a failed download from being revealed.
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer) {
                     // The mark is stored on the download itself, so several downloads at once do
                     // not mix up their results.
                     g_object_set_data(G_OBJECT(d), "fq-failed", GINT_TO_POINTER(1));
                   }),
                   nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer self) {
                     if (g_object_get_data(G_OBJECT(d), "fq-failed") != nullptr) return;
                     if (auto path = local_path(webkit_download_get_destination(d)))
                       (void)self_of(self)->opener_.reveal(*path);
                   }),
                   this);
}

// Guards the operations below. It fails off the UI thread, before create_main has made the window,
// after the window was destroyed, and for a label other than the one given to create_main.
Result<void> MainWindow::check(std::string_view label) const {
  if (!on_ui_thread()) return fail("window operations run on the UI thread");
  if (window_ == nullptr || label != label_) return fail("no window " + std::string(label));
  return {};
}

// Off the UI thread the answer is false even while the window is open, because check refuses the
// call.
bool MainWindow::exists(std::string_view label) {
  return check(label).has_value();
}

Result<void> MainWindow::navigate(std::string_view label, std::string_view url) {
  FQ_TRY(check(label));
  // The view's text need not end in a null character, so a string is made for the C call.
  webkit_web_view_load_uri(view_, std::string(url).c_str());
  return {};
}

Result<void> MainWindow::unminimize(std::string_view label) {
  FQ_TRY(check(label));
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

Result<void> MainWindow::show(std::string_view label) {
  FQ_TRY(check(label));
  gtk_widget_show(window_);
  return {};
}

Result<void> MainWindow::focus(std::string_view label) {
  FQ_TRY(check(label));
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}

}  // namespace fq::platform::gtk
