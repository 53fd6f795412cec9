#include "proxy/forward.hpp"

#include "origin/answers.hpp"

namespace fq::proxy {

// Stand-in until forwarding lands.
net::awaitable<net::Answer> forward(net::Request) {
  co_return origin::error_answer(501, "not_implemented", "Forwarding is not available yet");
}

}  // namespace fq::proxy
