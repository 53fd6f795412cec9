/*
 * Moves work to the thread that runs GLib's default main context.
 */
#include "platform/linux/ui_thread.hpp"

#include <glib.h>

namespace fq::platform::gtk {

bool on_ui_thread() {
  // Ownership belongs to the thread running the default main loop.
  return g_main_context_is_owner(g_main_context_default());
}

void run_on_ui(std::function<void()> work) {
  if (on_ui_thread()) {
    work();
    return;
  }
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Runs once; removing the source then calls the last lambda, which deletes the heap copy
        // of the work.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace fq::platform::gtk
