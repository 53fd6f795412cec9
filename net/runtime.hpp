#pragma once
// The shell's asynchronous runtime: a few threads running one io_context for request tasks,
// timers and network waits, and a separate small pool for blocking file work so that a slow
// disk never stalls a request that only needs the network.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace fq::net {

template <class T>
using awaitable = boost::asio::awaitable<T>;

class Runtime {
 public:
  explicit Runtime(unsigned threads = 0, unsigned blocking_threads = 2);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  boost::asio::io_context& io() { return io_; }
  boost::asio::thread_pool& blocking() { return blocking_; }

  // Starts a detached task; an exception escaping it is a programming error.
  void spawn(awaitable<void> task);

  void stop();

 private:
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  boost::asio::thread_pool blocking_;
  std::vector<std::jthread> threads_;
};

// The process's runtime, started once by the program entry before set-up.
Runtime& runtime();
void start_runtime(unsigned threads = 0);

// Runs `f` on the blocking pool and resumes the caller on its own executor with the result.
template <class F>
awaitable<std::invoke_result_t<F>> run_blocking(boost::asio::thread_pool& pool, F f) {
  using R = std::invoke_result_t<F>;
  co_return co_await boost::asio::co_spawn(
      pool.get_executor(), [f = std::move(f)]() mutable -> awaitable<R> { co_return f(); },
      boost::asio::use_awaitable);
}

template <class F>
awaitable<std::invoke_result_t<F>> run_blocking(F f) {
  co_return co_await run_blocking(runtime().blocking(), std::move(f));
}

}  // namespace fq::net
