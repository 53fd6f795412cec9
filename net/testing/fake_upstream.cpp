/*
 * Accepts loopback connections on one thread and runs a coroutine for each, which reads requests
 * in turn, passes them to handle() and writes the reply's bytes. handle() records the request and
 * calls the current handler on that same thread, so a handler that blocks holds up every
 * connection. Test threads share the handler, the records and the connection count with it through
 * mutex_.
 */
#include "net/testing/fake_upstream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace fq::net::testing {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
// Operations hand back their error code in a tuple instead of throwing, so a client that hangs up
// simply ends the coroutine.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

std::string_view reason(int status) {
  return http::obsolete_reason(static_cast<http::status>(status));
}

}  // namespace

std::string response(int status, const Headers& headers, std::string_view body) {
  std::string out =
      "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) + "\r\n";
  for (const auto& h : headers) out += h.name + ": " + h.value + "\r\n";
  // Added whatever `headers` holds; a test that wants a wrong or absent length fills Reply::bytes
  // itself.
  out += "content-length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

Reply answer(int status, const Headers& headers, std::string_view body) {
  return Reply{response(status, headers, body)};
}

FakeUpstream::FakeUpstream(Handler handler)
    : handler_(std::move(handler)), io_(std::make_unique<asio::io_context>(1)) {
  // Port 0 lets the system pick a free one, which is read back below. Listening before the thread
  // starts means a client can connect as soon as the constructor returns.
  tcp::acceptor acceptor(*io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  acceptor.listen(1024);
  port_ = acceptor.local_endpoint().port();

  asio::co_spawn(*io_, accept_loop(std::move(acceptor)), asio::detached);
  thread_ = std::thread([this] { io_->run(); });
}

FakeUpstream::~FakeUpstream() {
  // The pending accept would keep run() going forever, so it is stopped before the join.
  io_->stop();
  thread_.join();
  io_.reset();  // destroys the pending connection tasks while `this` is still whole
}

asio::awaitable<void> FakeUpstream::serve(tcp::socket socket) {
  // Without it the last part of an answer can wait for the client's delayed acknowledgement.
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  // Kept across requests: bytes read past the end of one belong to the next.
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    auto [ec, n] = co_await http::async_read(socket, buffer, parser, kNoThrow);
    if (ec) co_return;
    auto& req = parser.get();
    Received r{std::string(req.method_string()), std::string(req.target()), {}, req.body()};
    for (const auto& field : req)
      r.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    Reply reply = handle(std::move(r));
    // Empty bytes write nothing; without stall or close the loop then waits for another request.
    if (!reply.bytes.empty()) {
      auto [wec, w] = co_await asio::async_write(socket, asio::buffer(reply.bytes), kNoThrow);
      if (wec) co_return;
    }
    if (reply.stall) {
      char byte;
      // Whatever the client sends is dropped; only an error or its closing the connection ends the
      // wait.
      for (;;) {
        auto [rec, m] = co_await socket.async_read_some(asio::buffer(&byte, 1), kNoThrow);
        if (rec) co_return;
      }
    }
    if (reply.close) {
      boost::system::error_code ignored;
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      co_return;
    }
  }
}

asio::awaitable<void> FakeUpstream::accept_loop(tcp::acceptor acceptor) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(kNoThrow);
    if (ec) co_return;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    asio::co_spawn(acceptor.get_executor(), serve(std::move(socket)), asio::detached);
  }
}

void FakeUpstream::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::string FakeUpstream::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<Received> FakeUpstream::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

size_t FakeUpstream::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

Reply FakeUpstream::handle(Received request) {
  // Copied under the lock but called outside it, so a handler may itself call received() or
  // set_handler() without deadlock.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(request);
    handler = handler_;
  }
  if (!handler) return answer(200);
  return handler(request);
}

}  // namespace fq::net::testing
