#pragma once
// "/_shell/offline": the web UI's list of attachments to keep, and the cache's status.

#include <memory>
#include <string>

#include "net/message.hpp"
#include "net/runtime.hpp"
#include "offline/downloads.hpp"

namespace fq::offline {

// POST: applies the list, starts downloads with `downloads`, answers the status;
// 400 {"error":"bad list"} when the body is not a list.
net::awaitable<net::Answer> list_call(std::string body, std::shared_ptr<const Downloads> downloads);

// Any other method: the status, nothing changes.
net::awaitable<net::Answer> status_call();

}  // namespace fq::offline
