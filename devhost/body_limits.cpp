/*
 * Maps a routing key to its route, and the route to a byte limit paired with the function that
 * builds the refusal.
 */
#include "devhost/body_limits.hpp"

#include "offline/wanted.hpp"
#include "origin/answers.hpp"
#include "origin/route.hpp"

namespace fq::devhost {
namespace {

constexpr std::uint64_t kSmall = 64 << 10;
// An import file may have 2 GiB; uploads to the service pass through whole.
constexpr std::uint64_t kUpload = std::uint64_t{2} << 30;

net::Answer too_large() {
  return net::Answer{413, {{"Content-Type", "text/plain; charset=utf-8"}}, "request too large"};
}

net::Answer bad_list() {
  return origin::error_answer(400, "bad list");
}

}  // namespace

BodyLimit body_limit(std::string_view routing_key) {
  // There is no default, so a compiler that warns about unhandled enum values points here when a
  // route is added; routes that break out get the small limit.
  switch (origin::route_of(routing_key)) {
    case origin::Route::offline:
      return {offline::kMaxListBytes, bad_list};
    case origin::Route::proxy:
      return {kUpload, too_large};
    case origin::Route::update:
    case origin::Route::notify:
    case origin::Route::files:
    case origin::Route::session:
      break;
  }
  return {kSmall, too_large};
}

}  // namespace fq::devhost
