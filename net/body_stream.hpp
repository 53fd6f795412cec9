#pragma once
// A body that is read piece by piece instead of being held whole: the answers that carry an
// attachment's bytes, which may be hundreds of MiB, each with only a piece or two in memory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "net/runtime.hpp"

namespace fq::net {

class BodyStream {
 public:
  virtual ~BodyStream() = default;

  // The number of bytes the body will give, when it is known before the first piece.
  virtual std::optional<std::uint64_t> length() const = 0;

  // The next piece, valid until the next call or the end of the stream; empty at the end of the
  // body. A failure means the body broke off: whoever receives it must not take it as complete.
  // One call at a time.
  virtual awaitable<Result<std::string_view>> next() = 0;
};

// Reads the rest of the stream into memory; for tests and small bodies.
awaitable<Result<std::string>> read_whole(BodyStream& stream);

}  // namespace fq::net
