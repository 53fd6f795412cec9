#include "devhost/server.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <optional>

#include "base/log.hpp"
#include "base/text.hpp"
#include "devhost/access.hpp"
#include "devhost/body_limits.hpp"
#include "devhost/streamed_body.hpp"
#include "net/body_stream.hpp"
#include "origin/route.hpp"

namespace fq::devhost {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// What a refused client may still have sent is read and dropped for this long, at most this much,
// so that it sees the refusal instead of a reset; the rest is never read.
constexpr auto kDrainTime = std::chrono::milliseconds(500);
constexpr std::size_t kDrainBytes = 256 << 10;
constexpr std::size_t kBodyReadRoom = 64 << 10;

net::Answer plain(int status, std::string text) {
  return net::Answer{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(text)};
}

bool changes_state(http::verb method) {
  return method != http::verb::get && method != http::verb::head && method != http::verb::options;
}

// The refusal of a request judged by its header block alone, or nothing when it may go on.
std::optional<net::Answer> refusal(const http::request_header<>& req, const KeyCheck& check,
                                   const ServerSettings& s) {
  const auto [first, last] = req.equal_range(http::field::host);
  if (std::distance(first, last) > 1) return plain(400, "bad request: more than one Host");
  if (first == last || !host_allowed(first->value(), s.port))
    return plain(421, "misdirected request");
  if (!check.granted) return plain(403, "forbidden: open the address the development host printed");
  // A site on the same host name at another port shares the cookie; a request it has the browser
  // send names that site as its origin.
  if (changes_state(req.method())) {
    const auto origin = req.find(http::field::origin);
    if (origin != req.end() &&
        !text::iequals(origin->value(), "http://" + std::string(first->value())))
      return plain(403, "forbidden: another origin");
  }
  return std::nullopt;
}

KeyCheck key_of(const http::request_header<>& req, const ServerSettings& s) {
  const auto cookie = req.find(http::field::cookie);
  return check_key(
      req.target(),
      cookie == req.end() ? std::nullopt : std::optional<std::string_view>(cookie->value()), s.key,
      s.port);
}

template <class Response>
void fill_head(Response& res, const net::Answer& answer, bool keep_alive, unsigned version) {
  res.version(version);
  res.result(static_cast<unsigned>(answer.status));
  for (const auto& h : answer.headers) res.insert(h.name, h.value);
  res.keep_alive(keep_alive);
}

// Writes everything the serializer has, with the progress timeout on every step.
template <class Serializer>
net::awaitable<void> write_all(beast::tcp_stream& stream, Serializer& sr,
                               std::chrono::milliseconds timeout, beast::error_code& ec) {
  while (!sr.is_done()) {
    stream.expires_after(timeout);
    co_await http::async_write_some(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
  }
}

template <class Serializer>
net::awaitable<void> write_head(beast::tcp_stream& stream, Serializer& sr,
                                std::chrono::milliseconds timeout, beast::error_code& ec) {
  sr.split(true);
  stream.expires_after(timeout);
  co_await http::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
}

net::awaitable<void> write_buffered(beast::tcp_stream& stream, const net::Answer& answer,
                                    bool head_only, bool keep_alive, unsigned version,
                                    std::chrono::milliseconds timeout, beast::error_code& ec) {
  if (head_only) {
    http::response<http::empty_body> res;
    fill_head(res, answer, keep_alive, version);
    res.content_length(answer.body.size());
    http::response_serializer<http::empty_body> sr(res);
    co_await write_head(stream, sr, timeout, ec);
    co_return;
  }
  http::response<http::span_body<const char>> res;
  fill_head(res, answer, keep_alive, version);
  const std::string_view body = answer.body.view();
  res.body() = {body.data(), body.size()};
  res.prepare_payload();
  http::response_serializer<http::span_body<const char>> sr(res);
  co_await write_all(stream, sr, timeout, ec);
}

// A streamed body goes out piece by piece as its source gives them; a source that breaks off
// ends the connection without the rest, so the browser never takes it for a whole answer.
net::awaitable<void> write_streamed(beast::tcp_stream& stream, const net::Answer& answer,
                                    bool head_only, bool keep_alive, unsigned version,
                                    std::chrono::milliseconds timeout, beast::error_code& ec) {
  net::BodyStream& source = *answer.body.stream();
  http::response<http::buffer_body> res;
  fill_head(res, answer, keep_alive, version);
  if (const auto length = source.length())
    res.content_length(*length);
  else if (!head_only)
    res.chunked(true);
  res.body().data = nullptr;
  res.body().more = !head_only;
  http::response_serializer<http::buffer_body> sr(res);
  co_await write_head(stream, sr, timeout, ec);
  if (ec || head_only) co_return;
  for (;;) {
    auto piece = co_await source.next();
    if (!piece) {
      ec = asio::error::connection_aborted;
      co_return;
    }
    res.body().data = piece->empty() ? nullptr : const_cast<char*>(piece->data());
    res.body().size = piece->size();
    res.body().more = !piece->empty();
    stream.expires_after(timeout);
    co_await http::async_write(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == http::error::need_buffer) ec = {};
    if (ec || sr.is_done()) co_return;
  }
}

net::awaitable<void> write_answer(beast::tcp_stream& stream, const net::Answer& answer,
                                  bool head_only, bool keep_alive, unsigned version,
                                  std::chrono::milliseconds timeout, beast::error_code& ec) {
  if (answer.body.streamed())
    co_await write_streamed(stream, answer, head_only, keep_alive, version, timeout, ec);
  else
    co_await write_buffered(stream, answer, head_only, keep_alive, version, timeout, ec);
}

// Sends a refusal and ends the connection without reading what the client meant to send.
net::awaitable<void> refuse(beast::tcp_stream& stream, const net::Answer& answer, unsigned version,
                            const ServerSettings& s) {
  beast::error_code ec;
  co_await write_answer(stream, answer, false, false, version, s.transfer_timeout, ec);
  if (ec) co_return;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  // Dropped unread, what is still coming would make the refusal arrive as a reset.
  const auto until = Clock::now() + kDrainTime;
  std::size_t drained = 0;
  std::array<char, 16 << 10> sink;
  while (!ec && drained < kDrainBytes && Clock::now() < until) {
    stream.expires_at(until);
    drained += co_await stream.async_read_some(asio::buffer(sink),
                                               asio::redirect_error(asio::use_awaitable, ec));
  }
}

// Past this, a body to the forwarded routes is streamed to the service instead of held.
bool streams_body(std::string_view path, const http::request_parser<http::empty_body>& header) {
  if (origin::route_of(path) != origin::Route::proxy) return false;
  return header.chunked() || header.content_length().value_or(0) > net::kHeldRequestBody;
}

// A client that asked to hear before it sends a body (curl does, for large ones) would otherwise
// wait a second for nothing.
net::awaitable<void> continue_if_asked(beast::tcp_stream& stream,
                                       const http::request_header<>& head,
                                       std::chrono::milliseconds timeout, beast::error_code& ec) {
  const auto expect = head.find(http::field::expect);
  if (expect == head.end() || !text::iequals(expect->value(), "100-continue") ||
      head.version() < 11)
    co_return;
  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  stream.expires_after(timeout);
  co_await asio::async_write(stream, asio::buffer(kContinue.data(), kContinue.size()),
                             asio::redirect_error(asio::use_awaitable, ec));
}

net::awaitable<void> connection(tcp::socket socket, const ServerSettings& s, const Handler& handler,
                                std::shared_ptr<std::atomic<std::size_t>> open) {
  struct Leave {
    std::atomic<std::size_t>& open;
    ~Leave() { --open; }
  } leave{*open};
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  bool first = true;
  for (;;) {
    http::request_parser<http::empty_body> header;
    // The parser's own limit would end the connection at a long body's header, unanswered; the
    // route's limit is set once the header block has been judged.
    header.body_limit(boost::none);
    beast::error_code ec;
    stream.expires_after(first ? s.header_timeout : s.idle_timeout);
    co_await http::async_read_header(stream, buffer, header,
                                     asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;  // closed, silent for too long, or not HTTP: nothing to answer
    first = false;
    const auto& head = header.get();
    const unsigned version = head.version();
    KeyCheck check = key_of(head, s);
    if (auto refused = refusal(head, check, s)) {
      co_await refuse(stream, *refused, version, s);
      break;
    }
    const BodyLimit limit = body_limit(net::Request{.uri = check.uri_for_router}.path());
    if (header.content_length() && *header.content_length() > limit.bytes) {
      co_await refuse(stream, limit.too_large(), version, s);
      break;
    }
    bool keep_alive = head.keep_alive();
    const bool head_only = head.method() == http::verb::head;
    net::Request request;
    request.method = std::string(head.method_string());
    request.uri = std::move(check.uri_for_router);
    for (const auto& field : head)
      request.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    const bool has_body = header.chunked() || header.content_length().value_or(0) > 0;
    if (has_body) {
      co_await continue_if_asked(stream, head, s.transfer_timeout, ec);
      if (ec) break;
      // Reads of a body come in the buffer's free room: a small one makes many tiny reads.
      buffer.reserve(kBodyReadRoom);
    }

    net::Answer answer;
    if (has_body && streams_body(request.path(), header)) {
      StreamedBody::Parser parser(std::move(header));
      parser.body_limit(limit.bytes);
      auto body = std::make_shared<StreamedBody>(stream, buffer, parser, s.transfer_timeout);
      request.streamed_body = body;
      stream.expires_never();
      answer = co_await handler(std::move(request));
      body->detach();
      if (body->over_limit()) {
        co_await refuse(stream, limit.too_large(), version, s);
        break;
      }
      // What the handler left unread would be taken for the next request.
      keep_alive = keep_alive && body->complete();
    } else {
      http::request_parser<http::string_body> parser(std::move(header));
      parser.body_limit(limit.bytes);
      while (!parser.is_done()) {
        stream.expires_after(s.transfer_timeout);
        co_await http::async_read_some(stream, buffer, parser,
                                       asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
      }
      if (ec == http::error::body_limit) {
        co_await refuse(stream, limit.too_large(), version, s);
        break;
      }
      if (ec) break;
      stream.expires_never();  // the answer may take as long as its owner allows
      request.body = std::move(parser.get().body());
      answer = co_await handler(std::move(request));
    }
    if (check.from_query) answer.headers.push_back({"Set-Cookie", cookie_for(s.key, s.port)});
    co_await write_answer(stream, answer, head_only, keep_alive, version, s.transfer_timeout, ec);
    if (ec || !keep_alive) break;
    buffer.shrink_to_fit();
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// A client that went away before it was taken in: the next one may do fine.
bool one_client_failed(const beast::error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::connection_reset;
}

}  // namespace

std::size_t connection_cap() {
  rlimit limit{};
  constexpr std::size_t kMost = 512;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMost;
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 2, 8, kMost);
}

net::awaitable<void> serve(tcp::acceptor acceptor, ServerSettings settings, Handler handler) {
  // Shared with the connections, which may outlive this loop.
  auto open = std::make_shared<std::atomic<std::size_t>>(0);
  auto shared = std::make_shared<const std::pair<ServerSettings, Handler>>(std::move(settings),
                                                                           std::move(handler));
  asio::steady_timer pause(acceptor.get_executor());
  constexpr auto kFirstPause = std::chrono::milliseconds(10);
  constexpr auto kLongestPause = std::chrono::seconds(1);
  auto backoff = kFirstPause;
  bool starved = false;
  for (;;) {
    beast::error_code ec;
    if (open->load() >= shared->first.max_connections) {
      // Full: the next one waits in the listen queue until a connection ends.
      pause.expires_after(kFirstPause);
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    tcp::socket socket =
        co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (ec == asio::error::operation_aborted) co_return;
      if (one_client_failed(ec)) continue;
      // Out of descriptors (or memory) the listener stays readable and every accept fails at
      // once: without a pause this loop would take a core and fill the log.
      if (!starved) log::warn("devhost", "accept paused: {}", ec.message());
      starved = true;
      pause.expires_after(backoff);
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      backoff = std::min<std::chrono::milliseconds>(backoff * 2, kLongestPause);
      continue;
    }
    if (starved) log::info("devhost", "accepting again");
    starved = false;
    backoff = kFirstPause;
    ++*open;
    asio::co_spawn(
        acceptor.get_executor(),
        [](tcp::socket socket, std::shared_ptr<const std::pair<ServerSettings, Handler>> shared,
           std::shared_ptr<std::atomic<std::size_t>> open) -> net::awaitable<void> {
          co_await connection(std::move(socket), shared->first, shared->second, open);
        }(std::move(socket), shared, open),
        asio::detached);
  }
}

}  // namespace fq::devhost
