#include "notify/endpoint.hpp"

#include "origin/answers.hpp"

namespace fq::notify {

// Stand-in until notifications land.
net::awaitable<net::Answer> endpoint(platform::App&, std::string, std::string) {
  co_return origin::error_answer(501, "not_implemented");
}

}  // namespace fq::notify
