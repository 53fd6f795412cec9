#include "update/endpoint.hpp"

#include "origin/answers.hpp"

namespace fq::update {

// Stand-in until the update controller lands.
net::awaitable<net::Answer> endpoint(platform::App&, std::string, std::string) {
  co_return origin::error_answer(501, "not_implemented");
}

}  // namespace fq::update
