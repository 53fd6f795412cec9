#pragma once
// A streamed answer body as a GInputStream for WebKit, which reads it on GIO's worker threads:
// each read there waits for the next piece from the runtime, so only a piece or two of a large
// attachment is in memory at a time.

#include <gio/gio.h>

#include <memory>

#include "net/body_stream.hpp"
#include "net/runtime.hpp"

namespace fq::platform::gtk {

// A new stream ("transfer full") that reads `body` to its end; a body that breaks off becomes a
// read error, so WebKit never takes a cut answer for a whole one.
GInputStream* body_input_stream_new(std::shared_ptr<net::BodyStream> body, net::Runtime& runtime);

}  // namespace fq::platform::gtk
