// The baseline of the desktop start-up bench: the least a WebKitGTK program does to show a page.
// One GTK window with one web view and default settings, loading a small page from memory through
// a URI scheme of its own (as the app serves its page); the remote inspector as the app has it
// for the bench (WEBKIT_INSPECTOR_HTTP_SERVER from the environment). Run: build/bench/bare_webview
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>bare</title></head>"
    "<body><p>A bare page.</p></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* body = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
  webkit_uri_scheme_request_finish(request, body, -1, "text/html");
  g_object_unref(body);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bare", serve, nullptr,
                                         nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
