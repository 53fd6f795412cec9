/*
 * Lookups that copy nothing: the views returned point into the headers or the request's own uri,
 * and last only while those stay unchanged.
 */
#include "net/message.hpp"

#include "base/text.hpp"

namespace fq::net {

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& h : headers)
    if (text::iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

std::string_view Request::path() const {
  std::string_view u = uri;
  // Without either mark this is npos, and substr then keeps the whole uri.
  const size_t end = u.find_first_of("?#");
  const std::string_view p = u.substr(0, end);
  return p.empty() ? std::string_view("/") : p;
}

std::optional<std::string_view> Request::query() const {
  std::string_view u = uri;
  // The fragment goes first, so a "?" inside it does not start a query.
  const size_t hash = u.find('#');
  u = u.substr(0, hash);
  const size_t q = u.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  return u.substr(q + 1);
}

}  // namespace fq::net
