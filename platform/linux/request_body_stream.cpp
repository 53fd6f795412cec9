/*
 * Reads a WebKit request body piece by piece: read_up_to collects bytes with blocking reads, and
 * next runs it on the pool and hands out one piece per call until an empty one marks the end.
 */
#include "platform/linux/request_body_stream.hpp"

#include "net/runtime.hpp"
#include "platform/linux/gobject.hpp"

namespace fq::platform::gtk {
namespace {

constexpr std::size_t kPiece = 256 << 10;

}  // namespace

Result<std::string> read_up_to(GInputStream* stream, std::size_t limit) {
  std::string bytes;
  std::size_t got = 0;
  while (got < limit) {
    // Growing by at most one piece per read lets a caller pass SIZE_MAX without reserving that
    // much.
    bytes.resize(std::min(limit, got + kPiece));
    ErrorSlot error;
    const gssize n =
        g_input_stream_read(stream, bytes.data() + got, bytes.size() - got, nullptr, error.out());
    if (n < 0) return fail("cannot read the request body: " + error.message());
    if (n == 0) break;
    got += std::size_t(n);
  }
  bytes.resize(got);
  return bytes;
}

// The view points into piece_, so it holds only until the next call.
net::awaitable<Result<std::string_view>> RequestBodyStream::next() {
  if (detached_) co_return fail("the request body is no longer readable");
  if (!first_given_) {
    first_given_ = true;
    // An empty first piece is skipped, since returning it would signal the end.
    if (!piece_.empty()) co_return std::string_view(piece_);
  }
  if (ended_) co_return std::string_view{};
  auto job = [stream = stream_] { return read_up_to(stream, kPiece); };
  auto read = co_await net::run_blocking(*pool_, std::move(job));
  if (!read) co_return std::unexpected(std::move(read.error()));
  piece_ = std::move(*read);
  ended_ = piece_.empty();
  co_return std::string_view(piece_);
}

}  // namespace fq::platform::gtk
