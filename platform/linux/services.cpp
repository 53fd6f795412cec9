/*
 * Opens addresses, reveals files and shows notifications by handing work to the UI thread through
 * run_on_ui. The Result tells only whether the request could be handed over; what fails later is
 * logged or, for a reveal, answered by opening the folder instead. Both opening a URL and that
 * fallback end in launch.
 */
#include "platform/linux/services.hpp"

#include <string>

#include "base/log.hpp"
#include "platform/linux/gobject.hpp"
#include "platform/linux/software_drawing.hpp"
#include "platform/linux/ui_thread.hpp"

namespace fq::platform::gtk {
namespace {

void launch(const std::string& uri) {
  // Our drawing switches are for this program's GL-free window, not for the programs it opens.
  auto context = Ref<GAppLaunchContext>::adopt(g_app_launch_context_new());
  for (const std::string& name : own_drawing_variables())
    g_app_launch_context_unsetenv(context.get(), name.c_str());
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), context.get(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        ErrorSlot error;
        if (!g_app_info_launch_default_for_uri_finish(result, error.out()))
          log::warn("opener", "no program opened the address: {}", error.message());
      },
      nullptr);
}

Chars file_uri(const std::filesystem::path& path) {
  // g_filename_to_uri gives null for a path that is not absolute; the callers test for null, so
  // the error text is dropped.
  ErrorSlot ignored;
  return Chars(g_filename_to_uri(path.c_str(), nullptr, ignored.out()));
}

}  // namespace

Result<void> GioOpener::open_url(std::string_view url) {
  // The work may run after this call has returned, when the caller's view could be gone, so it
  // carries its own copy.
  run_on_ui([uri = std::string(url)] { launch(uri); });
  return {};
}

Result<void> GioOpener::reveal(const std::filesystem::path& file) {
  Chars uri = file_uri(file);
  Chars folder = file_uri(file.parent_path());
  if (!uri || !folder) return fail("not a local file: " + file.string());
  run_on_ui([uri = std::string(uri.get()), folder = std::string(folder.get())] {
    ErrorSlot error;
    auto bus =
        Ref<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) {
      launch(folder);
      return;
    }
    // The "^as" format reads a null-terminated array and copies the strings, so a local array is
    // enough for the asynchronous call.
    const char* items[] = {uri.c_str(), nullptr};
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes back the string allocated for this callback, so it is freed on both ways out.
          std::unique_ptr<std::string> folder(static_cast<std::string*>(data));
          ErrorSlot error;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
          if (reply != nullptr) {
            g_variant_unref(reply);
            return;
          }
          launch(*folder);  // no file manager on the bus: its folder is the next best thing
        },
        new std::string(folder));
  });
  return {};
}

Result<void> GioNotifier::show(std::string_view title, std::string_view body) {
  // Captures the application pointer instead of this, so queued work does not depend on the
  // notifier. The application itself is borrowed and must still exist when the work runs.
  run_on_ui([app = application_, title = std::string(title), body = std::string(body)] {
    auto n = Ref<GNotification>::adopt(g_notification_new(title.c_str()));
    g_notification_set_body(n.get(), body.c_str());
    // Without a notification service this is a no-op; GLib logs it.
    g_application_send_notification(app, nullptr, n.get());
  });
  return {};
}

}  // namespace fq::platform::gtk
