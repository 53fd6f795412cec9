#pragma once
// The credential vault: the operating system's store for the session's secrets.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace fq::platform {

class Vault {
 public:
  virtual ~Vault() = default;
  // The secret stored under `target`, or nothing when there is none.
  virtual Result<std::optional<std::string>> read(std::string_view target) = 0;
  virtual Result<void> write(std::string_view target, std::string_view user,
                             std::string_view secret) = 0;
  virtual Result<void> remove(std::string_view target) = 0;
};

}  // namespace fq::platform
