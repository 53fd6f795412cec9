/*
 * Holds the process's one State and moves its token slot between known, waiting and locked.
 * Coroutines that call settled() while the slot waits are queued in it, and the next settle()
 * stores the outcome and wakes them all. init must run before state() is used.
 */
#include "proxy/state.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>

#include "base/process_record.hpp"

namespace fq::proxy {
namespace {
ProcessRecord<State> g_state("proxy::init runs in setup");
}

void TokenSlot::begin_wait() {
  std::lock_guard lock(mutex_);
  access_ = SessionAccess::waiting;
}

bool TokenSlot::reopen() {
  // Test and change share one lock, so of two simultaneous callers only one gets true and starts a
  // vault read.
  std::lock_guard lock(mutex_);
  if (access_ != SessionAccess::locked) return false;
  access_ = SessionAccess::waiting;
  return true;
}

bool TokenSlot::leave_locked() {
  // The locked state is checked inside settle's lock, so a skip that comes after a reopen leaves
  // the waiting slot alone.
  return settle(SessionAccess::known, std::nullopt, SessionAccess::locked);
}

bool TokenSlot::settle(SessionAccess access, std::optional<std::string> token,
                       std::optional<SessionAccess> only_from) {
  std::vector<std::move_only_function<void(SessionAccess)>> woken;
  {
    std::lock_guard lock(mutex_);
    if (only_from && access_ != *only_from) return false;
    // Wiped before the assignment, which alone could leave the old token's bytes in memory.
    if (token_) platform::wipe(*token_);
    token_ = std::move(token);
    access_ = access;
    // Taking the whole list wakes each waiter once and lets the calls run after the lock is
    // released.
    woken.swap(waiters_);
  }
  for (auto& wake : woken) wake(access);
  return true;
}

net::awaitable<SessionAccess> TokenSlot::settled() {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(SessionAccess)>(
      [this](auto handler) {
        // Each waiter resumes on its own executor, never inside settle().
        auto resume = [handler = std::move(handler)](SessionAccess access) mutable {
          // Fetched before the handler is moved into the posted function; afterwards it would be
          // read from a moved-from handler.
          auto executor = boost::asio::get_associated_executor(handler);
          boost::asio::post(executor, [handler = std::move(handler), access]() mutable {
            std::move(handler)(access);
          });
        };
        // The check and the queueing share one lock; otherwise a settle() between them would miss
        // this waiter and leave it suspended.
        std::unique_lock lock(mutex_);
        if (access_ != SessionAccess::waiting) {
          const SessionAccess now = access_;
          lock.unlock();
          resume(now);
          return;
        }
        waiters_.emplace_back(std::move(resume));
      },
      boost::asio::use_awaitable);
}

void init(std::unique_ptr<State> state) {
  g_state.init(std::move(state));
}
State& state() {
  return g_state.get();
}
void reset_for_testing() {
  g_state.reset_for_testing();
}

}  // namespace fq::proxy
