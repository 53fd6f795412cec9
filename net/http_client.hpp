#pragma once
// The shared HTTP client of the shell. One instance for every forwarded request and download.

#include <memory>

#include "base/error.hpp"

namespace fq::net {

class HttpClient {
 public:
  static Result<std::shared_ptr<HttpClient>> create();
};

}  // namespace fq::net
