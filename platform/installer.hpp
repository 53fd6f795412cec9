#pragma once

#include <filesystem>

#include "base/error.hpp"

namespace fq::platform {

// Starts a verified release's installer. On success the program is about to be replaced.
class Installer {
 public:
  virtual ~Installer() = default;
  virtual Result<void> install(const std::filesystem::path& package) = 0;
  // False when this copy of the program cannot be replaced by it, because a system package
  // manager installed it: updates then come from that package manager.
  virtual bool replaces_program() const { return true; }
};

}  // namespace fq::platform
