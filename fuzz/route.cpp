// The routing key and static serving of a request target: the path and query split, the route
// chosen by the path, percent decoding and path splitting of the asset lookup. Input: the
// request target as the page sent it. Every target gets a complete answer; only HTML carries
// the content security policy; the key holds neither query nor fragment.

#include "origin/route.hpp"
#include "base/text.hpp"
#include "fuzz/fields.hpp"
#include "net/message.hpp"
#include "origin/static_files.hpp"

std::span<const fq::origin::AssetEntry> fq_fixture_entries();

namespace {

const fq::origin::AssetTable& fixture() {
  static const fq::origin::AssetTable table(fq_fixture_entries());
  return table;
}

constexpr std::string_view kPolicy = "default-src 'self'";

std::optional<std::string_view> header(const fq::net::Answer& a, std::string_view name) {
  return fq::net::find_header(a.headers, name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fq;
  const std::string_view target = fuzz::as_text(data, size);

  net::Request request;
  request.uri = std::string(target);
  const std::string_view key = request.path();
  FQ_FUZZ_CHECK(!key.empty());
  FQ_FUZZ_CHECK(key.find_first_of("?#") == std::string_view::npos);
  FQ_FUZZ_CHECK(target.starts_with(key) || (key == "/" && target.find_first_of("?#") == 0) ||
                (key == "/" && target.empty()));
  if (const auto query = request.query()) {
    FQ_FUZZ_CHECK(query->find('#') == std::string_view::npos);
    FQ_FUZZ_CHECK(target.find('?') < target.find('#'));
  }

  const origin::Route route = origin::route_of(key);
  const bool forwarded = key.starts_with("/api/") || key.starts_with("/auth/") ||
                         key.starts_with("/files/") || key.starts_with("/invite/") ||
                         key.starts_with("/p/");
  FQ_FUZZ_CHECK((route == origin::Route::proxy) == forwarded);
  FQ_FUZZ_CHECK((route == origin::Route::offline) == (key == "/_shell/offline"));

  const std::string decoded = text::percent_decode(key);
  FQ_FUZZ_CHECK(decoded.size() <= key.size());
  const std::string valid = text::to_valid_utf8(decoded);
  FQ_FUZZ_CHECK(text::is_valid_utf8(valid));
  if (text::is_valid_utf8(decoded)) FQ_FUZZ_CHECK(valid == decoded);

  const net::Answer answer = origin::serve(fixture(), kPolicy, key);
  FQ_FUZZ_CHECK(answer.status == 200);
  const auto type = header(answer, "Content-Type");
  FQ_FUZZ_CHECK(type && !type->empty());
  const bool html = type->starts_with("text/html");
  FQ_FUZZ_CHECK(html == header(answer, "Content-Security-Policy").has_value());
  FQ_FUZZ_CHECK(header(answer, "cache-control") ==
                (html ? std::optional<std::string_view>("no-cache") : std::nullopt));
  FQ_FUZZ_CHECK(!answer.body.empty());
  return 0;
}
