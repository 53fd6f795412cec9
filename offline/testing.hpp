#pragma once
// Test fixture of the offline cache: a fresh cache folder per test, the offline state set up on
// it, and an io_context the test thread drives so that interleavings are deterministic.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>

#include "base/files.hpp"
#include "net/runtime.hpp"
#include "offline/sha256.hpp"
#include "offline/state.hpp"

namespace fq::net {
inline void PrintTo(const Body& body, std::ostream* out) {
  *out << ::testing::PrintToString(std::string(body.view()));
}
}  // namespace fq::net

namespace fq::offline::testing {

namespace fs = std::filesystem;

inline std::string id_of(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-0000-4000-8000-000000000000", n);
  return buf;
}

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::once_flag runtime_started;
    std::call_once(runtime_started, [] { net::start_runtime(2); });
    root_ = fs::temp_directory_path() /
            ("fq-offline-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    start();
  }
  void TearDown() override {
    reset_for_testing();
    fs::remove_all(root_);
  }

  // Set-up as at a program start, on whatever the folder holds.
  void start() {
    reset_for_testing();
    ASSERT_TRUE(init(root_));
  }

  fs::path blobs() const { return root_ / "blobs"; }

  // A complete blob on disk holding `bytes`; gives its sha256.
  std::string put_blob(std::string_view bytes) {
    const std::string sha = sha256_hex(bytes);
    std::ofstream(blobs() / sha, std::ios::binary) << bytes;
    std::lock_guard lock(state().mutex);
    state().tables.blobs.insert(sha);
    return sha;
  }

  Tables tables() {
    std::lock_guard lock(state().mutex);
    return state().tables;
  }

  // Runs the test's io_context until `done` holds; fails the test after five seconds.
  void run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "timed out";
        return;
      }
      io_.restart();
      if (io_.run_for(std::chrono::milliseconds(2)) == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  template <class T>
  T run(net::awaitable<T> task) {
    auto result = boost::asio::co_spawn(io_, std::move(task), boost::asio::use_future);
    run_until(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return result.get();
  }

  fs::path root_;
  boost::asio::io_context io_;
};

}  // namespace fq::offline::testing
