#include "net/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/use_future.hpp>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace fq::net {
namespace {

// Many request tasks at once, each hopping to the blocking pool and back several times, as the
// cache and the session store make them do.
awaitable<std::string> hops(boost::asio::thread_pool& pool, int task, std::atomic<int>& on_pool,
                            std::atomic<int>& wrong_thread) {
  std::string trail;
  for (int hop = 0; hop < 20; ++hop) {
    auto work = [&, task, hop] {
      ++on_pool;
      return std::to_string(task) + "." + std::to_string(hop) + ";";
    };
    trail += co_await run_blocking(pool, std::move(work));
    // The task resumes on the runtime, never on the pool that did the work.
    const auto executor = co_await boost::asio::this_coro::executor;
    if (!executor.target<boost::asio::io_context::executor_type>()->running_in_this_thread())
      ++wrong_thread;
  }
  co_return trail;
}

TEST(Runtime, TasksHopToTheBlockingPoolAndBackOnManyThreads) {
  Runtime runtime(4, 2);
  std::atomic<int> on_pool = 0, wrong_thread = 0;
  std::vector<std::future<std::string>> results;
  for (int task = 0; task < 64; ++task)
    results.push_back(boost::asio::co_spawn(runtime.executor(),
                                            hops(runtime.blocking(), task, on_pool, wrong_thread),
                                            boost::asio::use_future));
  for (int task = 0; task < 64; ++task) {
    std::string expected;
    for (int hop = 0; hop < 20; ++hop)
      expected += std::to_string(task) + "." + std::to_string(hop) + ";";
    EXPECT_EQ(results[task].get(), expected);
  }
  EXPECT_EQ(on_pool, 64 * 20);
  EXPECT_EQ(wrong_thread, 0);
}

// Three tasks that each wait for the others can only finish on three threads.
awaitable<void> meet(std::mutex& mutex, std::set<std::thread::id>& threads, std::latch& all_running,
                     std::atomic<int>& finished) {
  {
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
  }
  all_running.arrive_and_wait();
  ++finished;
  co_return;
}

TEST(Runtime, SpawnedTasksRunConcurrentlyAndStopJoinsThem) {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> finished = 0;
  {
    Runtime runtime(3, 1);
    std::latch all_running(3);
    for (int i = 0; i < 3; ++i) runtime.spawn(meet(mutex, threads, all_running, finished));
    while (finished < 3) std::this_thread::yield();
    runtime.stop();
    runtime.stop();  // a second stop is harmless
  }
  EXPECT_EQ(threads.size(), 3u);
}

}  // namespace
}  // namespace fq::net
