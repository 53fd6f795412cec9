#include "proxy/forward.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "net/http_client.hpp"
#include "offline/cache.hpp"
#include "origin/answers.hpp"
#include "origin/attachment_answer.hpp"
#include "platform/vault.hpp"
#include "proxy/capture.hpp"
#include "proxy/session_store.hpp"
#include "proxy/state.hpp"

namespace fq::proxy {
namespace {

// Only these pass between the page and the service, first value only: cookies, the page's own
// authorization and any trust header it might make up never reach the service, and nothing of
// the service's (cookies, redirects, encodings) reaches the page.
constexpr std::array<std::string_view, 6> kRequestHeaders{
    "content-type", "accept", "accept-language", "range", "if-none-match", "if-modified-since"};
constexpr std::array<std::string_view, 7> kResponseHeaders{
    "content-type", "content-disposition", "content-range", "accept-ranges", "cache-control",
    "etag",         "last-modified"};

constexpr std::string_view kOfflineEnglish =
    R"({"error":"offline","message":"No connection to the server"})";
constexpr std::string_view kOfflineRussian =
    R"({"error":"offline","message":"Нет связи с сервером"})";

constexpr std::string_view kAttachmentsPrefix = "/api/attachments/";
constexpr std::string_view kRawSuffix = "/raw";

bool is_visible_ascii(std::string_view value) {
  for (const unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

bool sends_trust(std::string_view path) {
  return path == "/auth/sign-in" || path == "/auth/oauth-exchange";
}

// The methods the service answers; anything else has no business there.
constexpr std::array<std::string_view, 7> kMethods = {"GET",   "HEAD",   "POST",   "PUT",
                                                      "PATCH", "DELETE", "OPTIONS"};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_unreserved(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// A segment that is "." or ".." once its escapes are read, as the service's URL reader sees it.
bool is_dot_segment(std::string_view segment) {
  std::string plain;
  for (size_t i = 0; i < segment.size() && plain.size() <= 2; ++i) {
    if (segment[i] == '%' && i + 2 < segment.size() && hex_digit(segment[i + 1]) >= 0 &&
        hex_digit(segment[i + 2]) >= 0) {
      plain += static_cast<char>(hex_digit(segment[i + 1]) * 16 + hex_digit(segment[i + 2]));
      i += 2;
    } else {
      plain += segment[i];
    }
  }
  return plain == "." || plain == "..";
}

}  // namespace

bool is_plain_path(std::string_view path) {
  if (path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) return false;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') continue;
    if (i + 2 >= path.size()) continue;  // a lone "%" is not an escape; the service reads it as is
    const int high = hex_digit(path[i + 1]), low = hex_digit(path[i + 2]);
    if (high < 0 || low < 0) continue;
    const auto c = static_cast<unsigned char>(high * 16 + low);
    // An escaped unreserved character is the same path to a server that normalises it: the
    // path the proxy compares would not be the one the service answers.
    if (c == '/' || c == '\\' || c == 0 || is_unreserved(c)) return false;
  }
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (is_dot_segment(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

bool wants_russian(std::optional<std::string_view> accept_language) {
  if (!accept_language || !is_visible_ascii(*accept_language)) return false;
  std::string_view v = *accept_language;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  return v.starts_with("ru");
}

std::optional<std::string> attachment_id(std::string_view method, std::string_view path) {
  constexpr size_t kIdLength = 36;
  if (method != "GET" || path.size() != kAttachmentsPrefix.size() + kIdLength + kRawSuffix.size() ||
      !path.starts_with(kAttachmentsPrefix) || !path.ends_with(kRawSuffix))
    return std::nullopt;
  const std::string_view id = path.substr(kAttachmentsPrefix.size(), kIdLength);
  for (const char c : id) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '-') return std::nullopt;
  }
  return text::ascii_lower(id);
}

net::Answer offline_answer(bool russian) {
  return net::Answer{503,
                     {{"content-type", "application/json; charset=utf-8"}},
                     std::string(russian ? kOfflineRussian : kOfflineEnglish)};
}

std::chrono::milliseconds time_limit(std::string_view path, const Limits& limits) {
  if (path == "/api/sync/upload" || path.starts_with("/files/")) return limits.long_transfer;
  return limits.standard;
}

namespace {

net::Headers copied_answer_headers(const net::Headers& from) {
  net::Headers out;
  for (const auto name : kResponseHeaders)
    if (auto value = net::find_header(from, name))
      out.push_back({std::string(name), std::string(*value)});
  return out;
}

// An attachment goes to the page as it arrives, with a copy kept on the way for the cache when
// the whole file was asked for: a file of hundreds of MiB never sits in memory. Once the head has
// gone out, a body that breaks off can only break the page's transfer off too.
net::awaitable<net::Answer> forward_streamed(net::ClientRequest out, std::optional<std::string> id,
                                             bool russian) {
  out.receive_buffer = 256L << 10;
  auto opened = co_await state().client->open(std::move(out));
  if (!opened) co_return offline_answer(russian);
  net::Answer result{opened->status, copied_answer_headers(opened->headers), {}};
  origin::guard_attachment_answer(result.headers);
  auto body = std::move(opened->body);
  if (opened->status == 200 && id) body = offline::keep_while_streaming(*id, std::move(body));
  result.body = std::move(body);
  co_return result;
}

}  // namespace

net::awaitable<net::Answer> forward(net::Request request) {
  const State& proxy = state();
  const std::string path(request.path());
  const auto query = request.query();
  const bool russian = wants_russian(net::find_header(request.headers, "accept-language"));

  if (std::ranges::find(kMethods, request.method) == kMethods.end()) {
    auto refused = origin::error_answer(405, "method not allowed");
    refused.headers.push_back({"allow", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS"});
    co_return refused;
  }
  // The capture, the sign-out and the attachment hooks compare the path as sent; the service
  // must answer exactly that path, or a path that reads as another one would slip past them.
  if (!is_plain_path(path)) co_return origin::error_answer(400, "bad path");

  std::optional<std::string> range;
  if (auto value = net::find_header(request.headers, "range"); value && is_visible_ascii(*value))
    range = std::string(*value);

  auto id = attachment_id(request.method, path);
  if (id) {
    if (auto cached = co_await offline::attachment_lookup(*id, range)) co_return std::move(*cached);
    if (range) id.reset();  // a part of the file is not the file
  }

  net::ClientRequest out;
  out.method = request.method;
  out.url = proxy.service_base_url + path;
  if (query) out.url += "?" + std::string(*query);
  out.timeout = time_limit(path, proxy.limits);
  for (const auto name : kRequestHeaders)
    if (auto value = net::find_header(request.headers, name))
      out.headers.push_back({std::string(name), std::string(*value)});
  if (auto token = proxy.token.get()) {
    out.headers.push_back({"authorization", "Bearer " + *token});
    platform::wipe(*token);
  }
  if (sends_trust(path)) {
    auto trust = co_await net::run_blocking([] { return session::read_mfa_trust(); });
    if (trust) {
      // Bound to the service's origin: a redirect elsewhere does not take it along.
      if (const auto trimmed = text::trim(*trust); !trimmed.empty())
        out.origin_headers.push_back({"x-mfa-trust", std::string(trimmed)});
      platform::wipe(*trust);
    }
  }
  out.body = std::move(request.body);  // the client attaches it only when it has bytes
  out.upload = std::move(request.streamed_body);

  const bool attachment = origin::is_attachment_path(path);
  if (attachment && request.method == "GET")
    co_return co_await forward_streamed(std::move(out), id, russian);

  auto answer = co_await proxy.client->send(std::move(out));
  if (!answer) {
    if (answer.error().kind == net::ClientFailure::Kind::send && path == "/auth/sign-out")
      co_await net::run_blocking([&path] { on_send_failure(path); });
    co_return offline_answer(russian);
  }

  net::Answer result{answer->status, copied_answer_headers(answer->headers), {}};
  std::string body = std::move(answer->body);
  if (is_captured(path)) {
    body = co_await net::run_blocking(
        [&path, status = answer->status, &body] { return capture(path, status, std::move(body)); });
  }
  if (attachment) origin::guard_attachment_answer(result.headers);
  result.body = std::move(body);
  co_return result;
}

}  // namespace fq::proxy
