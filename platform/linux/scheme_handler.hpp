#pragma once
// The "fernquill" scheme: each page request becomes one task on the runtime; its answer is
// handed back to WebKit on the UI thread.

#include <webkit2/webkit2.h>

#include <functional>

#include "net/message.hpp"
#include "net/runtime.hpp"

namespace fq::platform::gtk {

using RequestHandler = std::function<net::awaitable<net::Answer>(net::Request)>;

// The runtime, looked up at each request: the page may start before set-up has started it.
using RuntimeSource = net::Runtime& (*)();

// Registers the scheme as secure (the page is a secure context) and CORS-enabled; before the
// first load.
void register_scheme(WebKitWebContext* context, RequestHandler handler, RuntimeSource runtime);

}  // namespace fq::platform::gtk
