#include "proxy/forward.hpp"

#include <array>

#include "base/text.hpp"
#include "net/http_client.hpp"
#include "offline/cache.hpp"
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

}  // namespace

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

net::awaitable<net::Answer> forward(net::Request request) {
  const State& proxy = state();
  const std::string path(request.path());
  const auto query = request.query();
  const bool russian = wants_russian(net::find_header(request.headers, "accept-language"));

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
      if (const auto trimmed = text::trim(*trust); !trimmed.empty())
        out.headers.push_back({"x-mfa-trust", std::string(trimmed)});
      platform::wipe(*trust);
    }
  }
  out.body = std::move(request.body);  // the client attaches it only when it has bytes

  auto answer = co_await proxy.client->send(std::move(out));
  if (!answer) {
    if (answer.error().kind == net::ClientFailure::Kind::send && path == "/auth/sign-out")
      co_await net::run_blocking([&path] { on_send_failure(path); });
    co_return offline_answer(russian);
  }

  net::Answer result{answer->status, {}, {}};
  for (const auto name : kResponseHeaders)
    if (auto value = net::find_header(answer->headers, name))
      result.headers.push_back({std::string(name), std::string(*value)});
  std::string body = std::move(answer->body);
  if (is_captured(path)) {
    body = co_await net::run_blocking(
        [&path, status = answer->status, &body] { return capture(path, status, std::move(body)); });
  }
  if (answer->status == 200 && id) co_await offline::attachment_store(*id, body);
  result.body = std::move(body);
  co_return result;
}

}  // namespace fq::proxy
