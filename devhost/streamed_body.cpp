/*
 * Pulls a request body off the connection piece by piece, with next() parsing straight into one
 * fixed buffer this object owns. Stream, buffer and parser are borrowed and must outlive each
 * read. A returned view is overwritten by the following call.
 */
#include "devhost/streamed_body.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/read.hpp>

namespace fq::devhost {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;

constexpr std::size_t kPiece = 256 << 10;

}  // namespace

StreamedBody::StreamedBody(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
                           Parser& parser, std::chrono::milliseconds timeout)
    : stream_(&stream), buffer_(&buffer), parser_(&parser), timeout_(timeout), piece_(kPiece) {
  if (const auto length = parser.content_length()) length_ = *length;
}

net::awaitable<Result<std::string_view>> StreamedBody::next() {
  if (detached_ || failed_) co_return fail("the request body is no longer readable");
  for (;;) {
    if (parser_->is_done()) co_return std::string_view{};
    auto& body = parser_->get().body();
    body.data = piece_.data();
    body.size = piece_.size();
    boost::beast::error_code ec;
    stream_->expires_after(timeout_);
    co_await http::async_read_some(*stream_, *buffer_, *parser_,
                                   asio::redirect_error(asio::use_awaitable, ec));
    // The piece is full but the body goes on, which counts as success here.
    if (ec == http::error::need_buffer) ec = {};
    if (ec) {
      // Cut off, too slow, malformed or past the route's limit: never a shorter body.
      failed_ = true;
      over_limit_ = ec == http::error::body_limit;
      co_return fail("the request body broke off: " + ec.message());
    }
    // The parser lowers size to the space left: 262144 offered and 262000 left means 144 bytes
    // arrived. Zero loops again, since an empty view marks the end.
    const std::size_t got = piece_.size() - parser_->get().body().size;
    if (got > 0) co_return std::string_view(piece_.data(), got);
  }
}

}  // namespace fq::devhost
