#pragma once
// The attachment cache: files the web UI wants offline, stored once under their SHA-256.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/body_stream.hpp"
#include "net/message.hpp"
#include "net/runtime.hpp"
#include "offline/file_ref.hpp"

namespace fq::offline {

// Entries with a malformed id or sha256 are dropped; ids are kept in lower case. A complete list
// replaces the wanted list and deletes every blob it does not name; otherwise it adds and
// replaces only. Clears the failures of files no longer wanted and every "not ready".
void apply_list(std::vector<FileRef> entries, bool complete);

struct Status {
  std::uint64_t total = 0;
  std::uint64_t ready = 0;
  std::uint64_t failed = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t bytes_ready = 0;
  bool waiting = false;
  bool operator==(const Status&) const = default;
};

// Counts over the wanted files only.
Status status_snapshot();

// A complete answer from disk for GET "/api/attachments/<id>/raw" (id already lower-cased), or
// nothing on any miss.
net::awaitable<std::optional<net::Answer>> attachment_lookup(std::string id,
                                                             std::optional<std::string> range);

// The body of a 200 answer to that request, passed on as it streams to the page; when the id is
// wanted and not on disk yet, a copy is kept on the way and becomes a blob once the whole body
// has passed with the expected sha256. The page gets its last piece only after that.
std::shared_ptr<net::BodyStream> keep_while_streaming(const std::string& id,
                                                      std::shared_ptr<net::BodyStream> answer);

// The same for a body already in memory. The body is only read, and only until the task ends.
net::awaitable<void> attachment_store(std::string id, std::string_view body);

// Empties the cache when the session ends; work still running drops its result.
void wipe();

}  // namespace fq::offline
