#pragma once
// The attachment cache operations the proxy and the session store call.

#include <optional>
#include <string>

#include "net/message.hpp"
#include "net/runtime.hpp"

namespace fq::offline {

// A complete answer from disk for GET "/api/attachments/<id>/raw" (id already lower-cased), or
// nothing on any miss.
net::awaitable<std::optional<net::Answer>> attachment_lookup(std::string id,
                                                             std::optional<std::string> range);

// Offers the body of a 200 answer to that request; it may become a blob.
net::awaitable<void> attachment_store(std::string id, std::string body);

// Empties the cache when the session ends.
void wipe();

}  // namespace fq::offline
