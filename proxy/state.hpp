#pragma once
// The proxy state: what every forwarded request needs, created once by set-up.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "net/http_client.hpp"
#include "platform/vault.hpp"

namespace fq::proxy {

// The session token, the only copy the running shell holds. Guarded by its own lock, which is
// held for the copy or the replacement alone.
class TokenSlot {
 public:
  explicit TokenSlot(std::optional<std::string> token = std::nullopt) : token_(std::move(token)) {}
  ~TokenSlot() {
    if (token_) platform::wipe(*token_);
  }
  TokenSlot(const TokenSlot&) = delete;
  TokenSlot& operator=(const TokenSlot&) = delete;

  std::optional<std::string> get() const {
    std::lock_guard lock(mutex_);
    return token_;
  }
  void set(std::optional<std::string> token) {
    std::lock_guard lock(mutex_);
    if (token_) platform::wipe(*token_);
    token_ = std::move(token);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> token_;
};

// Total time for one forwarded request, from connecting to the answer's last byte.
struct Limits {
  std::chrono::milliseconds standard{std::chrono::seconds(60)};
  std::chrono::milliseconds long_transfer{std::chrono::seconds(300)};  // uploads and "/files/"
};

struct State {
  std::string service_base_url;
  std::string content_security_policy;
  std::shared_ptr<net::HttpClient> client;
  TokenSlot token;
  Limits limits;
};

void init(std::unique_ptr<State> state);
State& state();
void reset_for_testing();

}  // namespace fq::proxy
