#include "offline/endpoint.hpp"

#include "origin/answers.hpp"

namespace fq::offline {

// Stand-ins until the offline cache lands.
net::awaitable<net::Answer> list_call(std::string) {
  co_return origin::error_answer(501, "not_implemented");
}

net::awaitable<net::Answer> status_call() {
  co_return origin::error_answer(501, "not_implemented");
}

}  // namespace fq::offline
