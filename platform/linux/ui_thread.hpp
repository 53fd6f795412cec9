#pragma once
// The UI thread owns every GTK and WebKit object; other threads hand it work.

#include <functional>

namespace fq::platform::gtk {

bool on_ui_thread();

// Runs `work` on the UI thread: at once when called there, else queued to its main loop.
void run_on_ui(std::function<void()> work);

}  // namespace fq::platform::gtk
