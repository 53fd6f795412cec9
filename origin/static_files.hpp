#pragma once
// Static serving of the web UI: every path that names no file gets the application page.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/message.hpp"
#include "origin/asset_table.hpp"

namespace fq::origin {

struct Found {
  std::shared_ptr<const std::string> bytes;
  std::string_view content_type;
};

// The table search with its fallbacks: key, key + ".html", key + "/index.html", "/index.html".
std::optional<Found> lookup(const AssetTable& table, std::string_view name);

net::Answer serve(const AssetTable& table, std::string_view policy, std::string_view key);

}  // namespace fq::origin
