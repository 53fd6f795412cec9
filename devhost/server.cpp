#include "devhost/server.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "base/log.hpp"
#include "devhost/access.hpp"
#include "net/message.hpp"
#include "origin/router.hpp"

namespace fq::devhost {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

net::Answer plain(int status, std::string text) {
  return net::Answer{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(text)};
}

net::awaitable<void> write_answer(beast::tcp_stream& stream, const net::Answer& answer,
                                  bool head_only, bool keep_alive, unsigned version,
                                  beast::error_code& ec) {
  const auto fill = [&](auto& res) {
    res.version(version);
    res.result(static_cast<unsigned>(answer.status));
    for (const auto& h : answer.headers) res.insert(h.name, h.value);
    res.keep_alive(keep_alive);
  };
  if (head_only) {
    http::response<http::empty_body> res;
    fill(res);
    res.content_length(answer.body.size());
    http::response_serializer<http::empty_body> sr(res);
    sr.split(true);
    co_await http::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
    co_return;
  }
  http::response<http::span_body<const char>> res;
  fill(res);
  const std::string_view body = answer.body.view();
  res.body() = {body.data(), body.size()};
  res.prepare_payload();
  co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
}

net::awaitable<void> connection(tcp::socket socket, const ServerSettings& settings,
                                platform::App& app) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(settings.body_limit);
    beast::error_code ec;
    co_await http::async_read(stream, buffer, parser,
                              asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;  // closed, or not HTTP: nothing to answer
    auto req = parser.release();
    const bool keep_alive = req.keep_alive();
    const bool head_only = req.method() == http::verb::head;

    net::Answer answer;
    const auto host = req.find(http::field::host);
    if (host == req.end() || !host_allowed(host->value(), settings.port)) {
      answer = plain(421, "misdirected request");
    } else {
      const auto cookie = req.find(http::field::cookie);
      KeyCheck check = check_key(
          req.target(),
          cookie == req.end() ? std::nullopt : std::optional<std::string_view>(cookie->value()),
          settings.key);
      if (!check.granted) {
        answer = plain(403, "forbidden: open the address the development host printed");
      } else {
        net::Request request;
        request.method = std::string(req.method_string());
        request.uri = std::move(check.uri_for_router);
        for (const auto& field : req)
          request.headers.push_back({std::string(field.name_string()), std::string(field.value())});
        request.body = std::move(req.body());
        answer = co_await origin::handle(app, std::move(request));
        if (check.from_query) answer.headers.push_back({"Set-Cookie", cookie_for(settings.key)});
      }
    }
    co_await write_answer(stream, answer, head_only, keep_alive, req.version(), ec);
    if (ec || !keep_alive) break;
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace

net::awaitable<void> serve(tcp::acceptor acceptor, ServerSettings settings, platform::App& app) {
  for (;;) {
    beast::error_code ec;
    tcp::socket socket =
        co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (ec == asio::error::operation_aborted) co_return;
      log::warn("devhost", "accept failed: {}", ec.message());
      continue;
    }
    // `settings` outlives every connection: this loop runs for the life of the process.
    asio::co_spawn(acceptor.get_executor(), connection(std::move(socket), settings, app),
                   asio::detached);
  }
}

}  // namespace fq::devhost
