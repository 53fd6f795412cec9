#pragma once
// The proxy state: what every forwarded request needs, created once by set-up.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.hpp"
#include "net/runtime.hpp"
#include "platform/vault.hpp"

namespace fq::proxy {

// Whether the slot's content is known.
enum class SessionAccess {
  known,    // the slot holds the token, or there is none
  waiting,  // the vault is being read, perhaps behind its unlock prompt: requests wait
  locked,   // a stored session sits behind a keyring the user did not unlock
};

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
  // Replaces the token; the slot's content is known from now on.
  void set(std::optional<std::string> token) { settle(SessionAccess::known, std::move(token)); }

  SessionAccess access() const {
    std::lock_guard lock(mutex_);
    return access_;
  }
  // The vault is asked; settled() holds its callers until set() or lock_out().
  void begin_wait();
  // Locked out → waiting, for the vault to be asked again; false in any other state.
  bool reopen();
  // Locked out → known and empty; false in any other state.
  bool leave_locked();
  // The vault stayed locked: the slot is empty and its callers learn why.
  void lock_out() { settle(SessionAccess::locked, std::nullopt); }

  // Resumes once the slot is not waiting, with its access then.
  net::awaitable<SessionAccess> settled();

 private:
  // With `only_from`, changes nothing unless the slot is in that state.
  bool settle(SessionAccess access, std::optional<std::string> token,
              std::optional<SessionAccess> only_from = std::nullopt);

  mutable std::mutex mutex_;
  std::optional<std::string> token_;
  SessionAccess access_ = SessionAccess::known;
  std::vector<std::move_only_function<void(SessionAccess)>> waiters_;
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
