/*
 * Fills in the main window's fixed size limits, title and start address; the label must match the
 * one deep_link.cpp looks up, or links find no window.
 */
#include "shell/main_window.hpp"

#include "shell/config.hpp"

namespace fq::shell {

platform::MainWindowSettings main_window_settings(std::string_view local_origin,
                                                  const std::optional<std::string>& debug_port) {
  return platform::MainWindowSettings{
      .label = "main",
      .start_url = std::string(local_origin),
      .title = std::string(config::product_name()),
      .width = 1280,
      .height = 820,
      .min_width = 880,
      .min_height = 560,
      .debug_port = debug_port,
  };
}

}  // namespace fq::shell
