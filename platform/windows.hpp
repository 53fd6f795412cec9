#pragma once
// Window operations, by label. Every call is a request to the UI thread.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace fq::platform {

struct MainWindowSettings {
  std::string label;
  std::string start_url;
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  std::optional<std::string> debug_port;  // remote inspection, when asked for
};

class Windows {
 public:
  virtual ~Windows() = default;
  virtual Result<void> create_main(const MainWindowSettings& settings) = 0;
  virtual bool exists(std::string_view label) = 0;
  virtual Result<void> navigate(std::string_view label, std::string_view url) = 0;
  virtual Result<void> unminimize(std::string_view label) = 0;
  virtual Result<void> show(std::string_view label) = 0;
  virtual Result<void> focus(std::string_view label) = 0;
};

}  // namespace fq::platform
