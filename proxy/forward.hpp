#pragma once

#include "net/message.hpp"
#include "net/runtime.hpp"

namespace fq::proxy {

// Forwards a request of the service routes with the user's session and returns the answer.
net::awaitable<net::Answer> forward(net::Request request);

}  // namespace fq::proxy
