#include "offline/cache.hpp"

namespace fq::offline {

// Stand-ins until the cache operations land: always a miss, nothing kept.
net::awaitable<std::optional<net::Answer>> attachment_lookup(std::string,
                                                             std::optional<std::string>) {
  co_return std::nullopt;
}

net::awaitable<void> attachment_store(std::string, std::string) { co_return; }

void wipe() {}

}  // namespace fq::offline
