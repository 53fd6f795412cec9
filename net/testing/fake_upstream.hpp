#pragma once
// A stand-in for the service in tests and benchmarks: an HTTP/1.1 server on 127.0.0.1 with its
// own thread, which records every request and answers with whatever bytes the test chooses, so
// tests can also send broken or stalled answers.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/message.hpp"

namespace fq::net::testing {

struct Received {
  std::string method;
  std::string target;  // as sent: origin form, or absolute form when reached as a proxy
  Headers headers;     // every header line, in order
  std::string body;
};

struct Reply {
  std::string bytes;   // written as they stand
  bool close = false;  // close the connection after writing
  bool stall = false;  // after writing, hold the connection until the client gives up
};

// A complete HTTP/1.1 answer with a content-length matching `body`.
std::string response(int status, const Headers& headers = {}, std::string_view body = {});
Reply answer(int status, const Headers& headers = {}, std::string_view body = {});

class FakeUpstream {
 public:
  using Handler = std::function<Reply(const Received&)>;

  explicit FakeUpstream(Handler handler = {});
  ~FakeUpstream();
  FakeUpstream(const FakeUpstream&) = delete;
  FakeUpstream& operator=(const FakeUpstream&) = delete;

  void set_handler(Handler handler);
  std::string url() const;  // "http://127.0.0.1:<port>"
  unsigned short port() const { return port_; }
  std::vector<Received> received() const;
  size_t connections() const;

 private:
  Reply handle(Received request);
  boost::asio::awaitable<void> accept_loop(boost::asio::ip::tcp::acceptor acceptor);
  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket);

  mutable std::mutex mutex_;  // guards handler_, received_, connections_
  Handler handler_;
  std::vector<Received> received_;
  size_t connections_ = 0;
  unsigned short port_ = 0;
  std::unique_ptr<boost::asio::io_context> io_;
  std::thread thread_;
};

}  // namespace fq::net::testing
