#pragma once
// A request body read from the connection as its reader asks for it, for uploads too large to
// hold: the connection's task waits for the answer meanwhile, so only one side reads at a time.

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <vector>

#include "net/body_stream.hpp"

namespace fq::devhost {

class StreamedBody final : public net::BodyStream {
 public:
  using Parser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

  StreamedBody(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer, Parser& parser,
               std::chrono::milliseconds timeout);

  std::optional<std::uint64_t> length() const override { return length_; }
  net::awaitable<Result<std::string_view>> next() override;

  // Whether the whole body was read, so that the connection may carry another request.
  bool complete() const { return !failed_ && parser_->is_done(); }
  // Whether it ended for being longer than the route allows.
  bool over_limit() const { return over_limit_; }
  // Called once the answer is back: the connection's objects are not to be touched any more.
  void detach() { detached_ = true; }

 private:
  boost::beast::tcp_stream* stream_;
  boost::beast::flat_buffer* buffer_;
  Parser* parser_;
  std::chrono::milliseconds timeout_;
  std::optional<std::uint64_t> length_;
  std::vector<char> piece_;
  bool failed_ = false;
  bool over_limit_ = false;
  bool detached_ = false;
};

}  // namespace fq::devhost
