#pragma once
// The request and answer of the local origin. An answer is complete when it is handed back;
// only its body may still be on its way, for the answers that carry attachments.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fq::net {

class BodyStream;  // net/body_stream.hpp

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

// First value of a header, names compared without regard to ASCII case.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// Answer bytes, either owned or shared with a long-lived store (the asset table), so serving a
// large file costs no copy; or streamed, for bodies too large to hold (a stream's bytes are read
// through stream(), and view() is empty).
class Body {
 public:
  Body() = default;
  Body(std::string bytes) : owned_(std::move(bytes)) {}  // NOLINT: implicit by design
  Body(const char* bytes) : owned_(bytes) {}             // NOLINT
  Body(std::shared_ptr<const std::string> shared) : shared_(std::move(shared)) {}  // NOLINT
  Body(std::shared_ptr<BodyStream> stream) : stream_(std::move(stream)) {}         // NOLINT

  std::string_view view() const { return shared_ ? std::string_view(*shared_) : owned_; }
  size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  bool operator==(std::string_view other) const { return !stream_ && view() == other; }

  bool streamed() const { return stream_ != nullptr; }
  const std::shared_ptr<BodyStream>& stream() const { return stream_; }

 private:
  std::string owned_;
  std::shared_ptr<const std::string> shared_;
  std::shared_ptr<BodyStream> stream_;
};

// Request bodies up to this size arrive whole; larger ones to the forwarded routes are streamed.
inline constexpr std::size_t kHeldRequestBody = std::size_t{1} << 20;

struct Request {
  std::string method;
  std::string uri;  // origin form: path, then optional "?" and query
  Headers headers;
  std::string body;
  // A body too large to hold, read as it arrives instead of `body` (then empty): given only to
  // the forwarded routes, for bodies past kHeldRequestBody. The front that made it reads no
  // further request of the connection until the answer is back.
  std::shared_ptr<BodyStream> streamed_body;

  // The routing key: the path without query and fragment, exactly as sent; empty counts as "/".
  std::string_view path() const;
  // The text after "?" up to any "#"; present (possibly empty) whenever a "?" was sent.
  std::optional<std::string_view> query() const;
};

struct Answer {
  int status = 200;
  Headers headers;
  Body body;
};

}  // namespace fq::net
