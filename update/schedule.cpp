/*
 * Waits for the first delay, then alternates check and pause on one timer. The timer is armed
 * again only after the check has finished, so the checks of one schedule cannot overlap.
 */
#include "update/schedule.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "update/controller.hpp"

namespace fq::update {

net::awaitable<void> run_schedule(Schedule schedule, Check check) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  timer.expires_after(schedule.first_delay);
  co_await timer.async_wait(boost::asio::use_awaitable);
  for (;;) {
    co_await check();
    timer.expires_after(schedule.period);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

net::awaitable<void> scheduled_check() {
  co_await check(state());
}

}  // namespace fq::update
