#pragma once
// The page's requests arrive as absolute "fernquill://host/path?query" addresses; the router
// takes the origin form ("/path?query").

#include <optional>
#include <string>
#include <string_view>

namespace fq::platform::gtk {

inline constexpr std::string_view kScheme = "fernquill";
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kLocalOrigin = "fernquill://localhost/";

// The origin form of a request to the local origin; nothing for any other host, which is
// another origin that the shell does not serve. A fragment is never part of a request.
std::optional<std::string> local_origin_form(std::string_view uri);

}  // namespace fq::platform::gtk
