#pragma once
// Which owner answers a routing key. Pure, allocation-free, and on the path of every request.

#include <string_view>

namespace fq::origin {

enum class Route { update, notify, offline, session, proxy, files };

constexpr Route route_of(std::string_view key) {
  if (key.size() == 14) {
    if (key == "/_shell/update") return Route::update;
    if (key == "/_shell/notify") return Route::notify;
  } else if (key.size() == 15) {
    if (key == "/_shell/offline") return Route::offline;
    if (key == "/_shell/session") return Route::session;
  }
  for (std::string_view prefix : {"/api/", "/auth/", "/files/", "/invite/", "/p/"})
    if (key.starts_with(prefix)) return Route::proxy;
  return Route::files;
}

}  // namespace fq::origin
