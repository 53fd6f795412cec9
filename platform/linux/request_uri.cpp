/*
 * Turns an absolute address of the local origin into the path and query the router takes, and
 * refuses any other scheme or host.
 */
#include "platform/linux/request_uri.hpp"

#include "base/text.hpp"

namespace fq::platform::gtk {

std::optional<std::string> local_origin_form(std::string_view uri) {
  const std::string prefix = std::string(kScheme) + "://";
  if (!text::istarts_with(uri, prefix)) return std::nullopt;
  std::string_view rest = uri.substr(prefix.size());
  rest = rest.substr(0, rest.find('#'));
  const size_t end = rest.find_first_of("/?");
  if (!text::iequals(rest.substr(0, end), kLocalHost)) return std::nullopt;
  if (end == std::string_view::npos) return std::string("/");
  if (rest[end] == '?') return "/" + std::string(rest.substr(end));
  return std::string(rest.substr(end));
}

}  // namespace fq::platform::gtk
