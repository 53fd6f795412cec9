#pragma once

#include <string_view>

#include "base/error.hpp"

namespace fq::platform {

// Desktop notifications, shown under the application's identity.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual Result<void> show(std::string_view title, std::string_view body) = 0;
};

}  // namespace fq::platform
