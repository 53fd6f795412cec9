#pragma once

#include <filesystem>

#include "base/error.hpp"

namespace fq::platform {

class Folders {
 public:
  virtual ~Folders() = default;
  // The user's application data folder joined with the identifier.
  virtual Result<std::filesystem::path> app_data_dir() = 0;
  // The user's local cache folder joined with the identifier.
  virtual Result<std::filesystem::path> local_cache_dir() = 0;
};

}  // namespace fq::platform
