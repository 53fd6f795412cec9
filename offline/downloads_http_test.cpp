// Downloads through the shell's real HTTP client against a loopback service.

#include <gmock/gmock.h>

#include <random>

#include "net/testing/fake_upstream.hpp"
#include "offline/cache.hpp"
#include "offline/downloads.hpp"
#include "offline/endpoint.hpp"
#include "offline/testing.hpp"

namespace fq::offline {
namespace {

namespace fs = std::filesystem;
using testing::CacheTest;
using testing::id_of;

// The fixed seed gives the same bytes on every run, so a failure can be reproduced.
std::string random_bytes(size_t n) {
  std::mt19937_64 rng(42);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

class OverHttp : public CacheTest {};

TEST_F(OverHttp, StreamsToABlobAndRecordsRefusals) {
  // 3 << 20 is 3145728 bytes, the "size" in the list below and six times the 512 KiB receive
  // buffer that fetch() asks for.
  const std::string big = random_bytes(3 << 20), sha = sha256_hex(big);
  net::testing::FakeUpstream upstream([&](const net::testing::Received& r) {
    if (r.target == "/api/attachments/" + id_of(1) + "/raw")
      return net::testing::answer(200, {{"content-type", "application/pdf"}}, big);
    return net::testing::answer(404, {}, R"({"error":"not_found"})");
  });
  auto client = net::HttpClient::create();
  ASSERT_TRUE(client);

  auto d = std::make_shared<Downloads>();
  d->client = *client;
  d->service_base_url = upstream.url();
  d->token = [] { return std::optional<std::string>("tok-9"); };
  d->executor = io_.get_executor();
  d->blocking = &net::runtime().blocking();
  // No bytes are ever compared with this hash: the second id gets a 404, and fetch() decides on
  // the status before it wants a body.
  const std::string missing(64, '0');
  const std::string list = R"({"files":[{"id":")" + id_of(1) + R"(","sha256":")" + sha +
                           R"(","mime":"application/pdf","size":3145728},{"id":")" + id_of(2) +
                           R"(","sha256":")" + missing + R"(","mime":"x","size":1}]})";
  run(list_call(list, d));
  // pump() fills in_flight before list_call() returns, so an empty set here means both downloads
  // have been recorded, not that they have yet to start.
  run_until([&] {
    std::lock_guard lock(state().mutex);
    return state().tables.in_flight.empty();
  });

  EXPECT_EQ(files::read_all(blobs() / sha), big);
  // Two files wanted, one ready, one failed; 3145728 + 1 bytes in total. A 404 is permanent, so no
  // pause is running.
  EXPECT_EQ(status_snapshot(), (Status{2, 1, 1, 3145729, 3145728, false}));
  const auto received = upstream.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(net::find_header(received[0].headers, "authorization"), "Bearer tok-9");
  // A suffix range: the last four bytes of the stored blob.
  const auto hit = run(attachment_lookup(id_of(1), "bytes=-4"));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->body, big.substr(big.size() - 4));
}

}  // namespace
}  // namespace fq::offline
