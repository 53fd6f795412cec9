#pragma once
// The shell's asynchronous runtime: a few threads running one io_context for request tasks,
// timers and network waits, and a separate small pool for blocking file work so that a slow
// disk never stalls a request that only needs the network.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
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

namespace detail {
template <class R>
struct CompletionOf {
  using type = void(R);
};
template <>
struct CompletionOf<void> {
  using type = void();
};
}  // namespace detail

// Runs `f` on the blocking pool and resumes the caller on its own executor with the result.
// GCC 12 destroys a temporary twice when it has a non-trivial destructor and lives in a
// full-expression with co_await. So this is built from completion handlers rather than a nested
// coroutine, and callers name their callable before awaiting:
//   auto job = [path = std::move(path)] { ... };
//   auto result = co_await net::run_blocking(std::move(job));
template <class F>
auto run_blocking(boost::asio::thread_pool& pool, F f) {
  using R = std::invoke_result_t<F>;
  using Signature = typename detail::CompletionOf<R>::type;
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, Signature>(
      [&pool](auto handler, F work) {
        auto home = boost::asio::make_work_guard(handler);
        boost::asio::post(pool, [handler = std::move(handler), work = std::move(work),
                                 home = std::move(home)]() mutable {
          auto executor = home.get_executor();
          if constexpr (std::is_void_v<R>) {
            work();
            boost::asio::post(executor,
                              [handler = std::move(handler)]() mutable { std::move(handler)(); });
          } else {
            boost::asio::post(executor, [handler = std::move(handler), result = work()]() mutable {
              std::move(handler)(std::move(result));
            });
          }
        });
      },
      boost::asio::use_awaitable, std::move(f));
}

template <class F>
auto run_blocking(F f) {
  return run_blocking(runtime().blocking(), std::move(f));
}

}  // namespace fq::net
