/*
 * Runs the io_context on its threads, hands them detached tasks, and joins them and the blocking
 * pool at stop.
 */
#include "net/runtime.hpp"

#include <algorithm>
#include <exception>
#include <memory>

#include "base/process_record.hpp"

namespace fq::net {
namespace {
ProcessRecord<Runtime> g_runtime("the runtime is started before set-up");
}

Runtime::Runtime(unsigned threads, unsigned blocking_threads)
    : work_(boost::asio::make_work_guard(io_)), blocking_(std::max(1u, blocking_threads)) {
  // An unknown core count is reported as 0 and gives 2 threads; 16 cores give 4.
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  stop();
}

void Runtime::stop() {
  work_.reset();
  // Makes run() return even with tasks still waiting; dropping the work guard alone would wait for
  // them.
  io_.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  blocking_.stop();
  blocking_.join();
}

void Runtime::spawn(awaitable<void> task) {
  boost::asio::co_spawn(io_, std::move(task), [](std::exception_ptr e) {
    // Thrown out of io_.run() and caught nowhere in the thread, it ends the process.
    if (e) std::rethrow_exception(e);
  });
}

Runtime& runtime() {
  return g_runtime.get();
}

void start_runtime(unsigned threads) {
  g_runtime.init(std::make_unique<Runtime>(threads));
}

}  // namespace fq::net
