#pragma once
// The proxy state: what every forwarded request needs, created once by set-up.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "net/http_client.hpp"

namespace fq::proxy {

// The session token, the only copy the running shell holds. Guarded by its own lock.
class TokenSlot {
 public:
  explicit TokenSlot(std::optional<std::string> token = std::nullopt) : token_(std::move(token)) {}
  std::optional<std::string> get() const {
    std::lock_guard lock(mutex_);
    return token_;
  }
  void set(std::optional<std::string> token) {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> token_;
};

struct State {
  std::string service_base_url;
  std::string content_security_policy;
  std::shared_ptr<net::HttpClient> client;
  TokenSlot token;
};

void init(std::unique_ptr<State> state);
State& state();
void reset_for_testing();

}  // namespace fq::proxy
