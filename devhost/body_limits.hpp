#pragma once
// How much body each route of the development host reads, by what the route takes: the shell
// endpoints take a few KiB (the offline list more), forwarded uploads up to the largest import.

#include <cstdint>
#include <string_view>

#include "net/message.hpp"

namespace fq::devhost {

struct BodyLimit {
  std::uint64_t bytes;
  net::Answer (*too_large)();  // the answer to a longer body
};

BodyLimit body_limit(std::string_view routing_key);

}  // namespace fq::devhost
