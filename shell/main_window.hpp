/*
 * Declares the shared source of the main window's settings, used by both main.cpp and setup.cpp.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/windows.hpp"

namespace fq::shell {

platform::MainWindowSettings main_window_settings(std::string_view local_origin,
                                                  const std::optional<std::string>& debug_port);

}  // namespace fq::shell
