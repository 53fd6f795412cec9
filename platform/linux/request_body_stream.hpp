#pragma once
// A request body of WebKit's read as the proxy sends it on, for uploads too large to hold: each
// piece is read on the blocking pool, since WebKit's stream may block.

#include <gio/gio.h>

#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <string>

#include "net/body_stream.hpp"

namespace fq::platform::gtk {

// Up to `limit` bytes of `stream`, fewer only at its end.
Result<std::string> read_up_to(GInputStream* stream, std::size_t limit);

class RequestBodyStream final : public net::BodyStream {
 public:
  // `stream` stays owned by the caller, who calls detach() before releasing it; `first` are the
  // bytes read from it already.
  RequestBodyStream(GInputStream* stream, std::string first, boost::asio::thread_pool& pool)
      : stream_(stream), piece_(std::move(first)), pool_(&pool) {}

  std::optional<std::uint64_t> length() const override { return std::nullopt; }
  net::awaitable<Result<std::string_view>> next() override;
  void detach() { detached_ = true; }

 private:
  GInputStream* stream_;
  std::string piece_;  // the one handed out last, or the first while not yet handed out
  bool first_given_ = false;
  bool ended_ = false;
  boost::asio::thread_pool* pool_;
  std::atomic<bool> detached_ = false;
};

}  // namespace fq::platform::gtk
