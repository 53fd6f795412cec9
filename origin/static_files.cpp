/*
 * Turns a request path into a static answer: serve strips the leading slashes, lookup decodes the
 * name and tries the table with its fallbacks, and the type comes from the bytes and name. The
 * body shares the table's buffer.
 */
#include "origin/static_files.hpp"

#include "base/text.hpp"
#include "origin/answers.hpp"
#include "origin/content_type.hpp"

namespace fq::origin {
namespace {

// Splits at both kinds of slash, drops empty and "." segments and puts one "/" before each of the
// rest: "assets//./a.js" becomes "/assets/a.js". A ".." is kept as an ordinary segment.
std::string asset_key(std::string_view name) {
  std::string key;
  key.reserve(name.size() + 1);
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view segment = name.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  return key.empty() ? std::string("/") : key;
}

}  // namespace

std::optional<Found> lookup(const AssetTable& table, std::string_view raw) {
  if (raw.ends_with('/')) raw.remove_suffix(1);
  // Decoding comes before the split, so an escaped slash separates too: "a%2Fb" becomes "/a/b".
  std::string name = text::to_valid_utf8(text::percent_decode(raw));
  if (name.empty())
    name = "index.html";
  else if (name.front() == '/')
    name.erase(0, 1);

  const std::string key = asset_key(name);
  std::shared_ptr<const std::string> bytes = table.find(key);
  if (!bytes) bytes = table.find(key + ".html");
  if (!bytes) bytes = table.find(key + "/index.html");
  if (!bytes) bytes = table.find("/index.html");
  if (!bytes) return std::nullopt;
  // Must come before the move below, which empties the pointer. It uses the requested name, not
  // the key that matched.
  const std::string_view type = content_type(*bytes, name);
  return Found{std::move(bytes), type};
}

net::Answer serve(const AssetTable& table, std::string_view policy, std::string_view key) {
  while (key.starts_with('/')) key.remove_prefix(1);
  auto found = lookup(table, key.empty() ? std::string_view("index.html") : key);
  // Happens only when the table lacks "/index.html" too, since that is the last fallback.
  if (!found) return not_found();

  // Other files carry no cache header: the desktop web view keeps no answer of its own scheme
  // from one start to the next, so a lifetime header would buy nothing there.
  net::Answer answer{200, {{"Content-Type", std::string(found->content_type)}}, {}};
  if (found->content_type.starts_with("text/html")) {
    answer.headers.push_back({"Content-Security-Policy", std::string(policy)});
    answer.headers.push_back({"cache-control", "no-cache"});
  }
  answer.body = net::Body(std::move(found->bytes));
  return answer;
}

}  // namespace fq::origin
