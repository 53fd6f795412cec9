#pragma once
// Which top-level navigations stay inside the main window and which go to the system.

#include <string_view>

namespace fq::shell {

enum class NavigationDecision {
  allow,            // the window loads it
  open_externally,  // denied here, handed to the system opener
  deny,             // denied and dropped
};

NavigationDecision decide_navigation(std::string_view url);

// A request for a new window (target "_blank", window.open): the app has one window, so an
// address that would leave it goes to the system opener and everything else is dropped.
NavigationDecision decide_new_window(std::string_view url);

}  // namespace fq::shell
