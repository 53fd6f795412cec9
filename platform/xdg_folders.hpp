#pragma once
// Folders after the XDG base directory rules: $XDG_DATA_HOME (default ~/.local/share) and
// $XDG_CACHE_HOME (default ~/.cache), each joined with the identifier.

#include <string>

#include "platform/folders.hpp"

namespace fq::platform {

class XdgFolders final : public Folders {
 public:
  explicit XdgFolders(std::string identifier) : identifier_(std::move(identifier)) {}
  Result<std::filesystem::path> app_data_dir() override;
  Result<std::filesystem::path> local_cache_dir() override;

 private:
  std::string identifier_;
};

}  // namespace fq::platform
