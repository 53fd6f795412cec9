#pragma once
// The update component as the controller sees it: find a release, fetch its installer, check the
// signature, hand it to the platform. Failures say whether the HTTP client caused them, because
// the controller reports those as "offline" rather than "failed".

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "net/runtime.hpp"
#include "update/manifest.hpp"

namespace fq::update {

struct Failure {
  bool from_client = false;  // no connection, name resolution, TLS, time-out, a broken body
  std::string message;
};

template <class T>
using Outcome = std::expected<T, Failure>;

// Called once per received chunk with its length and the announced total, if any.
using Progress = std::function<void(uint64_t chunk, std::optional<uint64_t> total)>;

class Component {
 public:
  virtual ~Component() = default;
  // A release newer than `current_version`, or none.
  virtual net::awaitable<Outcome<std::optional<Release>>> check(std::string current_version) = 0;
  virtual net::awaitable<Outcome<std::string>> download(Release release, Progress progress) = 0;
  virtual net::awaitable<Result<void>> verify(const std::string& bytes, Release release) = 0;
  // Hands the verified installer to the platform, then asks the program to end (exit clean-up
  // first). On failure the program keeps running.
  virtual net::awaitable<Result<void>> install(std::string bytes) = 0;
};

}  // namespace fq::update
