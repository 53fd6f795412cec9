#pragma once

#include <filesystem>

#include "base/error.hpp"

namespace fq::platform {

// Starts a verified release's installer. On success the program is about to be replaced.
class Installer {
 public:
  virtual ~Installer() = default;
  virtual Result<void> install(const std::filesystem::path& package) = 0;
};

}  // namespace fq::platform
