#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace fq::platform {

// The system's default handlers: a URL in its program, a file shown in the file manager.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual Result<void> open_url(std::string_view url) = 0;
  virtual Result<void> reveal(const std::filesystem::path& file) = 0;
};

}  // namespace fq::platform
