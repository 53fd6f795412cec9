/*
 * Stands in for the HTTP client: stream() records the request, looks up its URL and plays the
 * reply into the sink as a status, then chunks. Tests steer it by editing the reply table and
 * calling release(), on the thread that runs the executor, as nothing here is locked.
 */
#pragma once
// A service that answers attachment downloads from a table, for the download tests. It runs on
// the caller's executor; held replies wait until the test releases them.

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/http_client.hpp"

namespace fq::offline::testing {

class FakeUpstream final : public net::HttpClient {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    bool send_fails = false;
    bool body_breaks = false;  // after the first chunk
    bool held = false;         // until release()
  };

  std::map<std::string, Reply> replies;  // by URL; a URL not listed fails to send
  std::vector<net::ClientRequest> requests;
  int finished = 0;

  // Wakes a request that is already waiting and clears the flag, so one that arrives later is not
  // held either.
  void release(const std::string& url) {
    if (auto gate = gates_.find(url); gate != gates_.end()) gate->second->cancel();
    if (auto reply = replies.find(url); reply != replies.end()) reply->second.held = false;
  }

  net::awaitable<net::ClientResult<net::ClientResponse>> send(net::ClientRequest) override {
    co_return std::unexpected(net::ClientFailure{net::ClientFailure::Kind::send, "not used"});
  }

  net::awaitable<net::ClientResult<int>> stream(net::ClientRequest request,
                                                net::ClientSink sink) override {
    const std::string url = request.url;
    requests.push_back(std::move(request));
    // Counts in its destructor, so every way out of the coroutine is included, failures too.
    struct Count {
      int& n;
      ~Count() { ++n; }
    } count{finished};
    using Kind = net::ClientFailure::Kind;
    if (!replies.contains(url))
      co_return std::unexpected(net::ClientFailure{Kind::send, "refused"});
    if (replies.at(url).held) {
      // A timer that never expires serves as the gate. Cancelling it ends the wait with an error,
      // which redirect_error puts into the ignored code instead of throwing.
      auto gate = std::make_shared<boost::asio::steady_timer>(
          co_await boost::asio::this_coro::executor, boost::asio::steady_timer::time_point::max());
      gates_[url] = gate;
      boost::system::error_code ignored;
      co_await gate->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
    }
    // Looked up after the wait, so edits made while the request was held take effect. The copy
    // keeps the body alive and unchanged while it is being sent.
    const Reply reply = replies.at(url);
    if (reply.send_fails) co_return std::unexpected(net::ClientFailure{Kind::send, "refused"});
    if (!sink.on_head(reply.status, {{"content-type", "application/octet-stream"}}))
      co_return std::unexpected(net::ClientFailure{Kind::body, "stopped by the sink"});
    // At most three chunks: 10 bytes go out as 4, 4 and 2. The added 1 keeps the step above zero
    // for short bodies; an empty body sends no chunk.
    const size_t third = reply.body.size() / 3 + 1;
    for (size_t at = 0; at < reply.body.size(); at += third) {
      if (!sink.on_data(std::string_view(reply.body).substr(at, third)))
        co_return std::unexpected(net::ClientFailure{Kind::body, "stopped by the sink"});
      if (reply.body_breaks) co_return std::unexpected(net::ClientFailure{Kind::body, "reset"});
    }
    co_return reply.status;
  }

 private:
  std::map<std::string, std::shared_ptr<boost::asio::steady_timer>> gates_;
};

}  // namespace fq::offline::testing
