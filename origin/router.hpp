#pragma once
// The entry of the local origin: hands each request to exactly one owner by its routing key.

#include "net/message.hpp"
#include "net/runtime.hpp"

namespace fq::platform {
class App;
}

namespace fq::origin {

// One call per request, each on its own task; many run at once. Never fails: every method and
// path gets the owner's answer.
net::awaitable<net::Answer> handle(platform::App& app, net::Request request);

}  // namespace fq::origin
