#pragma once
// "/_shell/offline": the web UI's list of attachments to keep, and the cache's status.

#include <string>

#include "net/message.hpp"
#include "net/runtime.hpp"

namespace fq::offline {

net::awaitable<net::Answer> list_call(std::string body);
net::awaitable<net::Answer> status_call();

}  // namespace fq::offline
