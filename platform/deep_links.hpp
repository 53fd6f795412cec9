#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace fq::platform {

class DeepLinks {
 public:
  using Handler = std::function<void(const std::vector<std::string>& urls)>;
  virtual ~DeepLinks() = default;
  // The URLs the program was started with.
  virtual Result<std::vector<std::string>> start_urls() = 0;
  // Called on the UI thread for every deep link that arrives later.
  virtual void subscribe(Handler handler) = 0;
};

}  // namespace fq::platform
