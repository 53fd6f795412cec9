/*
 * Turns a posted list into cache changes and downloads, and reports the cache's counts as JSON.
 * Both calls end in the same status answer, taken after any changes were made.
 */
#include "offline/endpoint.hpp"

#include <fmt/format.h>

#include "offline/cache.hpp"
#include "offline/wanted.hpp"
#include "origin/answers.hpp"

namespace fq::offline {
namespace {

// Doubled braces are fmt's escape for literal ones; only the six "{}" take values.
net::Answer status_answer(const Status& s) {
  return origin::json_answer(
      200, fmt::format(R"({{"total":{},"ready":{},"failed":{},"bytesTotal":{},"bytesReady":{},)"
                       R"("waiting":{}}})",
                       s.total, s.ready, s.failed, s.bytes_total, s.bytes_ready, s.waiting));
}

}  // namespace

net::awaitable<net::Answer> list_call(std::string body,
                                      std::shared_ptr<const Downloads> downloads) {
  auto wanted = parse_wanted(body);
  if (!wanted) co_return origin::error_answer(400, "bad list");
  // The index write and the deletions are disk work; keep them off the request threads.
  co_await net::run_blocking(*downloads->blocking,
                             [&] { apply_list(std::move(wanted->files), wanted->complete); });
  // Must follow apply_list(), so that the pump sees the new wanted files.
  pump(downloads);
  co_return status_answer(status_snapshot());
}

net::awaitable<net::Answer> status_call() {
  co_return status_answer(status_snapshot());
}

}  // namespace fq::offline
