/*
 * Gathers a stream's pieces into one string; a failure midway returns the error and drops the
 * bytes already read.
 */
#include "net/body_stream.hpp"

namespace fq::net {

awaitable<Result<std::string>> read_whole(BodyStream& stream) {
  std::string out;
  // Only a size hint: the loop ends at an empty piece, not at this count.
  if (const auto length = stream.length()) out.reserve(static_cast<size_t>(*length));
  for (;;) {
    auto piece = co_await stream.next();
    if (!piece) co_return std::unexpected(std::move(piece.error()));
    if (piece->empty()) co_return out;
    out.append(*piece);
  }
}

}  // namespace fq::net
