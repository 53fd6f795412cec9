#pragma once
// The periodic update check: once after a short delay, then again a fixed time after each check
// ends, for the life of the process.

#include <chrono>
#include <functional>

#include "net/runtime.hpp"

namespace fq::update {

struct Schedule {
  std::chrono::milliseconds first_delay{std::chrono::seconds(20)};
  std::chrono::milliseconds period{std::chrono::seconds(21600)};
};

using Check = std::function<net::awaitable<void>()>;

net::awaitable<void> run_schedule(Schedule schedule, Check check);

// The check the schedule runs in the program.
net::awaitable<void> scheduled_check();

}  // namespace fq::update
