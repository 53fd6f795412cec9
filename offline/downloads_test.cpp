/*
 * Drives pump() and its downloads against a FakeUpstream on the test's own io_context, so a
 * download's coroutine advances only while that loop runs. A test fills the reply table, sends a
 * list with post() and runs the loop until the shared tables reach the awaited state. The checks
 * then read those tables, the blobs directory and the recorded requests. Held replies stop a
 * download before its response head, which lets a test count what is in flight or wipe the cache
 * in between.
 */
#include "offline/downloads.hpp"

#include <gmock/gmock.h>

#include "offline/cache.hpp"
#include "offline/endpoint.hpp"
#include "offline/fake_upstream.hpp"
#include "offline/testing.hpp"

namespace fq::offline {
namespace {

namespace fs = std::filesystem;
using testing::CacheTest;
using testing::FakeUpstream;
using testing::id_of;
using ::testing::UnorderedElementsAre;

constexpr std::string_view kBase = "http://service.test";

// Must equal the URL that fetch() builds, because the reply table is looked up by the full URL and
// an unknown one fails to send.
std::string url_of(const std::string& id) {
  return std::string(kBase) + "/api/attachments/" + id + "/raw";
}

// Hash and size are computed from each body, so an entry matches what serve() offers for the same
// text. The text ends in '}' only after an entry, which is why the first one gets no comma.
std::string list_of(const std::vector<std::pair<std::string, std::string>>& files,
                    bool complete = false) {
  std::string out = R"({"files":[)";
  for (const auto& [id, body] : files) {
    if (out.back() == '}') out += ',';
    out += R"({"id":")" + id + R"(","sha256":")" + sha256_hex(body) + R"(","mime":"m","size":)" +
           std::to_string(body.size()) + "}";
  }
  return out + "]" + (complete ? R"(,"complete":true})" : "}");
}

class Downloading : public CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    auto d = std::make_shared<Downloads>();
    d->client = upstream_;
    d->service_base_url = std::string(kBase);
    // Reads the member at each call, so a test can still change or clear the token after SetUp().
    d->token = [this] { return token_; };
    d->executor = io_.get_executor();
    d->blocking = &net::runtime().blocking();
    d->pause = std::chrono::hours(1);  // tests that want the pause to end shorten it
    downloads_ = d;
  }

  // Returns once the list is answered; the downloads it started may still be running, so callers
  // wait for them separately.
  net::Answer post(const std::string& body) { return run(list_call(body, downloads_)); }

  // Serves `body` for `id`; gives its sha256.
  std::string serve(const std::string& id, std::string body, bool held = false) {
    // Hashed before the body is moved into the reply.
    const std::string sha = sha256_hex(body);
    upstream_->replies[url_of(id)] = {.status = 200, .body = std::move(body), .held = held};
    return sha;
  }

  // Also true when nothing was started, for example during a pause, so some tests wait for a
  // request or a failure as well.
  bool idle() { return tables().in_flight.empty(); }
  // Every task ended, also those whose result a wipe dropped (they record nothing).
  void drain() {
    // An io_context that ran out of work stays stopped, and run_for() would return at once without
    // the restart. Afterwards stopped() is true only if the work ended within the five seconds.
    io_.restart();
    io_.run_for(std::chrono::seconds(5));
    EXPECT_TRUE(io_.stopped());
  }
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(blobs()))
      if (e.path().filename().string().ends_with(".part")) names.push_back(e.path().filename());
    return names;
  }

  std::shared_ptr<FakeUpstream> upstream_ = std::make_shared<FakeUpstream>();
  std::optional<std::string> token_ = "tok-1";
  std::shared_ptr<Downloads> downloads_;
};

TEST_F(Downloading, NothingStartsBeforeTheFirstList) {
  const std::string on_disk = "already here", missing = "still wanted";
  const std::string sha = sha256_hex(on_disk);
  // The temporary stream is destroyed at the end of the statement, which flushes the file before
  // start() looks at the directory.
  std::ofstream(blobs() / sha) << on_disk;
  serve(id_of(2), missing);
  // Both texts are 12 bytes long, hence 24 bytes in total and 12 ready in the status below.
  ASSERT_TRUE(files::replace_atomically(
      blobs() / "index.json", R"([{"id":")" + id_of(1) + R"(","sha256":")" + sha +
                                  R"(","mime":"m","size":12},)" + R"({"id":")" + id_of(2) +
                                  R"(","sha256":")" + sha256_hex(missing) +
                                  R"(","mime":"m","size":12}])"));
  start();

  const net::Answer status = run(status_call());
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.body,
            R"({"total":2,"ready":1,"failed":0,"bytesTotal":24,"bytesReady":12,"waiting":false})");
  // poll() runs whatever is ready without waiting; a download spawned at start-up would have left
  // its request here.
  io_.restart();
  io_.poll();
  EXPECT_TRUE(upstream_->requests.empty());

  // An empty list that is not marked complete keeps the entries restored from the index and still
  // pumps. The file on disk is skipped, which leaves one request.
  post(R"({"files":[]})");
  run_until([&] { return tables().blobs.size() == 2; });
  ASSERT_EQ(upstream_->requests.size(), 1u);
  EXPECT_EQ(upstream_->requests[0].url, url_of(id_of(2)));
}

TEST_F(Downloading, TwoAtATimeAndTheThirdWhenOneEnds) {
  const std::string a = serve(id_of(1), "first", true), b = serve(id_of(2), "second", true),
                    c = serve(id_of(3), "third", true);
  // The bodies are 5, 6 and 5 bytes, 16 together.
  const net::Answer answer =
      post(list_of({{id_of(1), "first"}, {id_of(2), "second"}, {id_of(3), "third"}}));
  // The answer is computed after the pump: two in flight, counted in "total" only.
  EXPECT_EQ(answer.body,
            R"({"total":3,"ready":0,"failed":0,"bytesTotal":16,"bytesReady":0,"waiting":false})");
  run_until([&] { return upstream_->requests.size() == 2; });
  // Gives a third download time to show up. With two in flight the budget in pump() is 2 - 2 = 0,
  // so none may.
  io_.restart();
  io_.run_for(std::chrono::milliseconds(20));
  EXPECT_EQ(upstream_->requests.size(), 2u);

  // The wanted table is keyed by hash and need not follow the order of the list, so the URL is
  // taken from the request that was really made first.
  upstream_->release(upstream_->requests[0].url);
  run_until([&] { return upstream_->requests.size() == 3; });
  // Releasing the finished one again does nothing; its timer has no waiter left.
  for (const auto& r : upstream_->requests) upstream_->release(r.url);
  run_until([&] { return tables().blobs.size() == 3 && idle(); });

  EXPECT_EQ(*files::read_all(blobs() / b), "second");
  EXPECT_THAT(leftovers(), ::testing::IsEmpty());
  EXPECT_EQ(run(status_call()).body,
            R"({"total":3,"ready":3,"failed":0,"bytesTotal":16,"bytesReady":16,"waiting":false})");
  for (const auto& r : upstream_->requests) {
    EXPECT_EQ(r.method, "GET");
    // The default of Downloads, which the fixture leaves as it is.
    EXPECT_EQ(r.timeout, std::chrono::seconds(1800));
    EXPECT_EQ(r.headers, (net::Headers{{"Authorization", "Bearer tok-1"}}));
  }
  (void)a, (void)c;
}

TEST_F(Downloading, WithoutATokenNoAuthorizationIsSent) {
  token_.reset();
  serve(id_of(1), "x");
  post(list_of({{id_of(1), "x"}}));
  run_until([&] { return idle() && !upstream_->requests.empty(); });
  EXPECT_TRUE(upstream_->requests.at(0).headers.empty());
}

// Runs one file through each kind of reply and checks the tables, the disk and the status after
// it. The hour-long pause cannot end during the test, so "waiting" still shows whether the failure
// was transient.
TEST_F(Downloading, EachOutcomeIsRecordedAsItsStatusSays) {
  enum Mode { normal, refused, breaks };
  // The last four members are the expectations. "failed" is separate from "failure" because a 409
  // stores the reason "not ready" but is not counted as failed.
  struct Case {
    std::string name;
    int status;
    std::string body;
    Mode mode;
    bool ready;
    std::optional<std::string> failure;
    bool waiting;
    std::uint64_t failed;
  };
  const std::string body = "the attachment";
  // The 500 case carries the right bytes to show that the status alone decides. The broken body
  // stops after 5 of its 14 bytes, and the wrong one arrives whole but fails the hash comparison.
  const Case cases[] = {
      {"200", 200, body, normal, true, std::nullopt, false, 0},
      {"403", 403, "no", normal, false, "HTTP 403", false, 1},
      {"404", 404, "", normal, false, "HTTP 404", false, 1},
      {"410", 410, "", normal, false, "HTTP 410", false, 1},
      {"409", 409, "", normal, false, "not ready", false, 0},
      {"204", 204, "", normal, false, std::nullopt, true, 0},
      {"401", 401, "", normal, false, std::nullopt, true, 0},
      {"500", 500, body, normal, false, std::nullopt, true, 0},
      {"503", 503, "", normal, false, std::nullopt, true, 0},
      {"no connection", 0, "", refused, false, std::nullopt, true, 0},
      {"broken body", 200, body, breaks, false, std::nullopt, true, 0},
      {"wrong bytes", 200, "something else", normal, false, "hash", false, 1},
  };
  const std::string sha = sha256_hex(body);
  for (const Case& c : cases) {
    // Clears the previous case's blob, failure and pause; with "waiting" still set, pump() would
    // start nothing.
    wipe();
    FakeUpstream::Reply& reply = upstream_->replies[url_of(id_of(1))];
    reply = {};
    reply.status = c.status;
    reply.body = c.body;
    reply.send_fails = c.mode == refused;
    reply.body_breaks = c.mode == breaks;
    post(list_of({{id_of(1), body}}));
    run_until([&] { return idle(); });
    const Tables t = tables();
    EXPECT_EQ(t.blobs.contains(sha), c.ready) << c.name;
    EXPECT_EQ(fs::exists(blobs() / sha), c.ready) << c.name;
    EXPECT_EQ(t.failures.contains(sha) ? std::optional(t.failures.at(sha)) : std::nullopt,
              c.failure)
        << c.name;
    EXPECT_EQ(t.waiting, c.waiting) << c.name;
    EXPECT_EQ(status_snapshot().failed, c.failed) << c.name;
    EXPECT_THAT(leftovers(), ::testing::IsEmpty()) << c.name;
  }
}

TEST_F(Downloading, ATransientFailurePausesEverythingThenRetries) {
  // Set before the first failure, since the timer takes its length when the pause starts. One
  // second leaves room for the checks made during the pause.
  downloads_->pause = std::chrono::seconds(1);
  upstream_->replies[url_of(id_of(1))] = {.send_fails = true};
  post(list_of({{id_of(1), "one"}, {id_of(2), "two"}}));
  // A URL without a reply fails to send too, so it does not matter whether the second request came
  // before this line.
  upstream_->replies[url_of(id_of(2))] = {.send_fails = true};
  // Both downloads were in flight before either failed. The first failure starts the pause; the
  // second finds it running and starts no other timer.
  run_until([&] { return idle(); });
  EXPECT_TRUE(tables().waiting);
  EXPECT_EQ(upstream_->requests.size(), 2u);

  // During the pause a list starts nothing, and the status says so.
  serve(id_of(1), "one");
  serve(id_of(2), "two");
  // The new file joins the two already wanted: 3 + 3 + 5 = 11 bytes.
  EXPECT_EQ(post(list_of({{id_of(3), "three"}})).body,
            R"({"total":3,"ready":0,"failed":0,"bytesTotal":11,"bytesReady":0,"waiting":true})");
  EXPECT_EQ(upstream_->requests.size(), 2u);

  serve(id_of(3), "three");
  // When the pause ends, pump() starts two downloads, and the third follows when one of them
  // finishes. With the two failed attempts that makes five requests.
  run_until([&] { return tables().blobs.size() == 3; });
  EXPECT_FALSE(tables().waiting);
  EXPECT_EQ(upstream_->requests.size(), 5u);
}

TEST_F(Downloading, NotReadyIsTriedAgainAfterTheNextList) {
  upstream_->replies[url_of(id_of(1))] = {.status = 409};
  post(list_of({{id_of(1), "later"}}));
  run_until([&] { return idle() && !tables().failures.empty(); });
  EXPECT_EQ(tables().failures.begin()->second, "not ready");

  // Not retried by itself; a list without the file changes nothing for it but clears the reason.
  serve(id_of(1), "later");
  // Applying the list clears "not ready", and the file is still wanted because the list is not
  // complete, so the pump that follows asks for it again.
  post(R"({"files":[]})");
  run_until([&] { return tables().blobs.size() == 1; });
  EXPECT_EQ(upstream_->requests.size(), 2u);
}

TEST_F(Downloading, APermanentFailureStaysUntilTheFileIsNoLongerWanted) {
  upstream_->replies[url_of(id_of(1))] = {.status = 404};
  post(list_of({{id_of(1), "gone"}}));
  run_until([&] { return idle() && !tables().failures.empty(); });
  // Naming the file again keeps its 404 on record, and pump() skips hashes that have a failure.
  post(list_of({{id_of(1), "gone"}}));
  io_.restart();
  io_.run_for(std::chrono::milliseconds(10));
  EXPECT_EQ(upstream_->requests.size(), 1u);
  EXPECT_EQ(status_snapshot().failed, 1u);
  // A complete list replaces what was wanted, so the file goes and its failure with it.
  post(list_of({}, true));
  EXPECT_TRUE(tables().failures.empty());
}

// Wanted files are keyed by hash, so two ids with equal content make one entry and one request.
// Both URLs are served because either id may be the one fetched.
TEST_F(Downloading, OneDownloadServesIdsSharingContent) {
  serve(id_of(1), "same");
  serve(id_of(2), "same");
  post(list_of({{id_of(1), "same"}, {id_of(2), "same"}}));
  run_until([&] { return idle() && tables().blobs.size() == 1; });
  EXPECT_EQ(upstream_->requests.size(), 1u);
  EXPECT_EQ(run(attachment_lookup(id_of(1), std::nullopt))->body, "same");
  EXPECT_EQ(run(attachment_lookup(id_of(2), std::nullopt))->body, "same");
}

TEST_F(Downloading, AWipeDuringADownloadDropsItsResult) {
  const std::string sha = serve(id_of(1), "old session", true);
  post(list_of({{id_of(1), "old session"}}));
  // The download must be waiting at its gate before the wipe, so that it carries the old
  // generation when its head arrives.
  run_until([&] { return upstream_->requests.size() == 1; });
  wipe();
  upstream_->release(url_of(id_of(1)));
  // The wiped tables already look idle, so only an empty loop proves that the old task has ended.
  drain();
  // One wipe moves the generation from 0 to 1. The old download sees the mismatch in on_head,
  // creates no file and records nothing.
  EXPECT_EQ(tables(), Tables{.generation = 1});
  EXPECT_TRUE(fs::is_empty(blobs()));
}

TEST_F(Downloading, AWipeDoesNotDisturbTheNextSessionsDownloadOfTheSameFile) {
  // The old download opens its ".part" only after the wipe, while the new one writes it.
  const std::string sha = serve(id_of(1), "same bytes", true);
  post(list_of({{id_of(1), "same bytes"}}));
  run_until([&] { return upstream_->requests.size() == 1; });
  wipe();
  // Another id with the same content: the ".part" name is shared because it comes from the hash,
  // while the different URL gives this download its own gate.
  upstream_->replies[url_of(id_of(2))] = {.status = 200, .body = "same bytes", .held = true};
  post(list_of({{id_of(2), "same bytes"}}));
  run_until([&] { return upstream_->requests.size() == 2; });
  // The new download is released first, so it gets to create the ".part" file before the old one's
  // head arrives.
  upstream_->release(url_of(id_of(2)));
  upstream_->release(url_of(id_of(1)));
  drain();
  EXPECT_THAT(tables().blobs, UnorderedElementsAre(sha));
  EXPECT_EQ(*files::read_all(blobs() / sha), "same bytes");
  EXPECT_THAT(leftovers(), ::testing::IsEmpty());
}

TEST(OfflineEndpoint, RefusesABadListAndLeavesTheCacheAlone) {
  // Parsing fails before anything is touched, so no state is needed.
  boost::asio::io_context io;
  // The null downloads are not touched: the body has no "files", so list_call() answers 400 before
  // it uses them.
  auto answer = boost::asio::co_spawn(io, list_call(R"({"complete":true})", nullptr),
                                      boost::asio::use_future);
  // Returns when the coroutine has finished, so get() below does not block.
  io.run();
  const net::Answer a = answer.get();
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body, R"({"error":"bad list"})");
  EXPECT_EQ(a.headers, (net::Headers{{"Content-Type", "application/json; charset=utf-8"},
                                     {"cache-control", "no-store"}}));
}

}  // namespace
}  // namespace fq::offline
