#pragma once
// Background downloads of the wanted files that are not on disk yet: a few at a time, each
// streamed to a ".part" file while it is hashed, paused for a while after a transient failure.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/http_client.hpp"

namespace fq::offline {

// What the downloads run with; tests shorten the timers and bring their own upstream.
struct Downloads {
  std::shared_ptr<net::HttpClient> client;
  std::string service_base_url;
  std::function<std::optional<std::string>()> token;  // the session token, read per download
  boost::asio::any_io_executor executor;              // download tasks and the retry timer
  boost::asio::thread_pool* blocking = nullptr;       // their file work
  // After a transient failure no download starts for this long.
  std::chrono::milliseconds pause = std::chrono::seconds(30);
  // One whole download, body included.
  std::chrono::milliseconds timeout = std::chrono::seconds(1800);
  std::size_t max_running = 2;
};

// Starts as many downloads as the limit allows, unless paused. Called after every applied list,
// after every finished download and at the end of every pause; never at start-up.
void pump(const std::shared_ptr<const Downloads>& downloads);

}  // namespace fq::offline
