/*
 * Exercises the attachment cache against a real directory: lists go in through `apply_list`, blobs
 * through `put_blob` or a store, and the tests compare lookups, the tables in memory and the files
 * on disk. The fixture's short calls run a coroutine to its end, so a test can read as a plain
 * sequence. Failures and downloads in flight are written straight into the tables, under the
 * state's mutex. Two tests are about timing: one holds the blocking pool to place a wipe inside a
 * store, the other makes the calls from four threads.
 */
#include "offline/cache.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "offline/index_file.hpp"
#include "offline/testing.hpp"

namespace fq::offline {
namespace {

namespace fs = std::filesystem;
using testing::CacheTest;
using ::testing::ElementsAre;
using testing::id_of;
using ::testing::UnorderedElementsAre;

// Gives a copy that does not depend on the answer's lifetime. A header that is absent comes back
// as nullopt, which equals no expected string, so a comparison fails without a check of its own.
std::optional<std::string> header(const net::Answer& a, std::string_view name) {
  if (auto v = net::find_header(a.headers, name)) return std::string(*v);
  return std::nullopt;
}

class Cache : public CacheTest {
 protected:
  // The id goes through as given; lookups do not lower-case it, so callers pass the form that
  // `apply_list` keeps.
  std::optional<net::Answer> lookup(const std::string& id,
                                    std::optional<std::string> range = std::nullopt) {
    return run(attachment_lookup(id, std::move(range)));
  }
  void store(const std::string& id, std::string_view body) { run(attachment_store(id, body)); }
  // The whole body of a streamed answer.
  std::string read(const net::Answer& answer) {
    // Answers of up to 1 MiB hold their bytes; only larger ones carry a stream, which has to be
    // read to its end.
    if (!answer.body.streamed()) return std::string(answer.body.view());
    auto whole = run(net::read_whole(*answer.body.stream()));
    EXPECT_TRUE(whole) << whole.error().message;
    // A failed read has already been reported above; the empty string keeps the test going to its
    // own comparison.
    return whole.value_or("");
  }
};

TEST_F(Cache, ListKeepsWellFormedEntriesAndLowerCasesIds) {
  const std::string sha(64, 'a'), upper_id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  // Two of the six entries survive, the first and the last. An id is checked for its length and
  // its characters only, so 36 dashes pass, and neither an empty media type nor a size of 0 is a
  // reason to drop an entry.
  apply_list({{upper_id, sha, "image/png", 7},
              {id_of(2), std::string(64, 'B'), "x", 1},            // upper-case sha256
              {id_of(3), std::string(63, 'b'), "x", 1},            // short sha256
              {id_of(4).substr(1), std::string(64, 'c'), "x", 1},  // short id
              {"g" + id_of(5).substr(1), std::string(64, 'd'), "x", 1},
              {"------------------------------------", std::string(64, 'e'), "", 0}},
             false);
  const Tables t = tables();
  EXPECT_THAT(t.id_index, UnorderedElementsAre(
                              std::pair{std::string("0f8fad5b-d9cb-469f-a165-70867728950e"), sha},
                              std::pair{std::string(36, '-'), std::string(64, 'e')}));
  EXPECT_EQ(t.wanted.at(sha),
            (FileRef{"0f8fad5b-d9cb-469f-a165-70867728950e", sha, "image/png", 7}));

  // The index holds the wanted list and reads back to the same state after a restart.
  const auto index = parse_index(*files::read_all(blobs() / "index.json"));
  // Stops here when the index cannot be parsed, as the next line dereferences it.
  ASSERT_TRUE(index);
  EXPECT_EQ(index->size(), 2u);
  EXPECT_FALSE(fs::exists(blobs() / "index.json.tmp"));
  start();
  EXPECT_EQ(tables().wanted, t.wanted);
  EXPECT_EQ(tables().id_index, t.id_index);
}

TEST_F(Cache, OnlyACompleteListRemovesAndFailuresClearAsWantedChanges) {
  const std::string a = put_blob("aaa"), b = put_blob("bbb"), c(64, 'c'), d(64, 'd'), e(64, 'e');
  const std::string stray = put_blob("not wanted by anyone");
  apply_list({{id_of(1), a, "m", 3},
              {id_of(2), b, "m", 3},
              {id_of(3), c, "m", 1},
              {id_of(4), d, "m", 1},
              {id_of(5), e, "m", 1}},
             false);
  {
    std::lock_guard lock(state().mutex);
    // Set after the list has been applied, because `apply_list` itself clears every "not ready"
    // and the entry for `d` would be gone before the next call could be seen to remove it.
    state().tables.failures = {{c, "HTTP 404"}, {d, "not ready"}, {e, "hash"}};
  }

  // Without the flag nothing goes, not even the stray blob; "not ready" is cleared all the same.
  apply_list({}, false);
  EXPECT_EQ(tables().wanted.size(), 5u);
  EXPECT_THAT(tables().blobs, UnorderedElementsAre(a, b, stray));
  EXPECT_THAT(tables().failures, UnorderedElementsAre(std::pair{c, std::string("HTTP 404")},
                                                      std::pair{e, std::string("hash")}));

  // `b` and the stray blob are not named, so their files go. The failure of `c` goes with its
  // entry, while that of `e` stays: it is still wanted and its reason is not "not ready".
  apply_list({{id_of(1), a, "m", 3}, {id_of(5), e, "m", 1}}, true);
  EXPECT_THAT(tables().blobs, UnorderedElementsAre(a));
  EXPECT_TRUE(fs::exists(blobs() / a));
  EXPECT_FALSE(fs::exists(blobs() / b));
  EXPECT_FALSE(fs::exists(blobs() / stray));
  EXPECT_THAT(tables().id_index,
              UnorderedElementsAre(std::pair{id_of(1), a}, std::pair{id_of(5), e}));
  EXPECT_THAT(tables().failures, ElementsAre(std::pair{e, std::string("hash")}));

  // An empty complete list is a valid list, not a missing one: it removes everything and leaves an
  // index that holds an empty array.
  apply_list({}, true);
  EXPECT_TRUE(tables().wanted.empty());
  EXPECT_TRUE(tables().blobs.empty());
  EXPECT_TRUE(tables().failures.empty());
  EXPECT_EQ(*files::read_all(blobs() / "index.json"), "[]");
}

TEST_F(Cache, StatusCountsWantedFilesOnly) {
  const std::string ready = put_blob("12345"), also_ready = put_blob("123");
  put_blob("on disk, not wanted");
  const std::string failed(64, 'f'), not_ready(64, 'e'), missing(64, 'd');
  apply_list({{id_of(1), ready, "m", 5},
              {id_of(2), also_ready, "m", 3},
              {id_of(3), failed, "m", 100},
              {id_of(4), not_ready, "m", 1000},
              {id_of(5), missing, "m", 10000}},
             false);
  {
    std::lock_guard lock(state().mutex);
    state().tables.failures = {{failed, "HTTP 410"}, {not_ready, "not ready"}};
    state().tables.waiting = true;
  }
  // In the order of the fields: 5 wanted, 2 ready, 1 failed, 5 + 3 + 100 + 1000 + 10000 = 11108
  // bytes in total and 5 + 3 = 8 ready. "not ready" does not count as a failure, and the unwanted
  // blob counts nowhere.
  EXPECT_EQ(status_snapshot(), (Status{5, 2, 1, 11108, 8, true}));

  // Sizes are the page's word: sums that would pass 2^64 stay at the top.
  apply_list({{id_of(6), ready, "m", UINT64_MAX - 1}, {id_of(7), failed, "m", UINT64_MAX}}, true);
  EXPECT_EQ(status_snapshot().bytes_total, UINT64_MAX);
  // The list above was complete, so the 3-byte file no longer adds to this sum; only the first
  // entry is on disk, and its size comes from the list, not from the file.
  EXPECT_EQ(status_snapshot().bytes_ready, UINT64_MAX - 1);
}

TEST_F(Cache, LookupAnswersWholeFilesWithTheCacheHeaders) {
  const std::string sha = put_blob("0123456789");
  apply_list({{id_of(1), sha, "text/plain", 10}}, false);
  const auto answer = lookup(id_of(1));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  // The whole list is compared, so an extra header fails too. The first four are set by the
  // lookup, and the last two are added by `guard_attachment_answer`; plain text gets no
  // content-disposition.
  EXPECT_EQ(answer->headers,
            (net::Headers{{"Content-Type", "text/plain"},
                          {"Cache-Control", "private, max-age=31536000, immutable"},
                          {"Accept-Ranges", "bytes"},
                          {"x-notes-cache", "hit"},
                          {"content-security-policy", "sandbox"},
                          {"x-content-type-options", "nosniff"}}));
  EXPECT_EQ(answer->body, "0123456789");

  // A file the browser would open as a page is a download, whatever the page said it was.
  for (const char* type : {"text/html", "image/svg+xml", "application/xml"}) {
    // The same id and sha256 again: the entry is replaced with the new media type while the blob
    // stays as it is.
    apply_list({{id_of(1), sha, type, 10}}, false);
    const auto document = lookup(id_of(1));
    ASSERT_TRUE(document);
    EXPECT_EQ(header(*document, "content-disposition"), "attachment") << type;
    EXPECT_EQ(header(*document, "content-security-policy"), "sandbox") << type;
    EXPECT_EQ(header(*document, "Content-Type"), type);
  }

  EXPECT_FALSE(lookup(id_of(2)));  // unknown id
  apply_list({{id_of(3), std::string(64, 'a'), "m", 1}}, false);
  EXPECT_FALSE(lookup(id_of(3)));  // wanted, not on disk
}

TEST_F(Cache, LookupServesRangesByTheRangeRules) {
  const std::string sha = put_blob("0123456789"), empty = put_blob("");
  apply_list({{id_of(1), sha, "m", 10}, {id_of(2), empty, "m", 0}}, false);
  struct Case {
    std::string id;
    std::string range;
    int status;
    std::string content_range;
    std::string body;
  };
  // The answers for a file of 10 bytes and one of none. An end past the file is cut: "bytes=5-100"
  // becomes 5 to 9, so 9 - 5 + 1 = 5 bytes go out. A suffix longer than the file gives all of it.
  // In an empty file no position exists, so even "bytes=0-" is refused.
  const Case cases[] = {
      {id_of(1), "bytes=0-", 206, "bytes 0-9/10", "0123456789"},
      {id_of(1), "bytes=5-100", 206, "bytes 5-9/10", "56789"},
      {id_of(1), "bytes=-3", 206, "bytes 7-9/10", "789"},
      {id_of(1), "bytes=-20", 206, "bytes 0-9/10", "0123456789"},
      {id_of(1), "bytes=+2-+4", 206, "bytes 2-4/10", "234"},
      {id_of(1), "bytes=9-3", 416, "bytes */10", ""},
      {id_of(1), "bytes=10-", 416, "bytes */10", ""},
      {id_of(1), "bytes=-0", 416, "bytes */10", ""},
      {id_of(1), "bytes=0-1,3-4", 416, "bytes */10", ""},
      {id_of(1), "bytes=abc", 416, "bytes */10", ""},
      {id_of(1), "items=0-1", 416, "bytes */10", ""},
      {id_of(2), "bytes=0-", 416, "bytes */0", ""},
  };
  for (const Case& c : cases) {
    const auto answer = lookup(c.id, c.range);
    // A range that cannot be served is still an answer, with status 416 and the file's length, and
    // not a miss.
    ASSERT_TRUE(answer) << c.range;
    EXPECT_EQ(answer->status, c.status) << c.range;
    EXPECT_EQ(header(*answer, "Content-Range"), c.content_range) << c.range;
    EXPECT_EQ(answer->body, c.body) << c.range;
    EXPECT_EQ(header(*answer, "x-notes-cache"), "hit") << c.range;
    EXPECT_EQ(header(*answer, "content-security-policy"), "sandbox") << c.range;
  }
}

// Answers come from the page cache without waiting when they can; everything else (bytes the
// kernel has dropped, bodies large enough to be streamed) must still come out whole.
TEST_F(Cache, LookupAnswersAlikeWhateverThePageCacheHolds) {
  // 17 MiB is 17825792 bytes, well past the 1 MiB limit, so the whole file is streamed, in 34
  // pieces of 512 KiB.
  std::string big(size_t{17} << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 >> 5);
  // Exactly 1 MiB, the largest size that is still answered from memory. It also equals the range
  // asked for below: 4194303 - 3145728 + 1 = 1048576 bytes from offset 3 MiB.
  const std::string small = big.substr(3 << 20, 1 << 20);
  const std::string big_sha = put_blob(big), small_sha = put_blob(small);
  apply_list({{id_of(1), big_sha, "m", big.size()}, {id_of(2), small_sha, "m", small.size()}},
             false);
  // Syncs first, because the advice does not drop pages that are still dirty. It is only advice:
  // the kernel may keep some pages, and the expectations below hold either way. The lambda returns
  // nothing, as ASSERT_GE requires.
  const auto drop_from_page_cache = [&](const std::string& sha) {
    const int fd = ::open((blobs() / sha).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  };
  for (const bool cold : {false, true}) {
    if (cold) {
      drop_from_page_cache(big_sha);
      drop_from_page_cache(small_sha);
    }
    const auto whole_big = lookup(id_of(1));
    ASSERT_TRUE(whole_big);
    EXPECT_EQ(whole_big->body.stream()->length(), big.size());
    EXPECT_TRUE(read(*whole_big) == big) << cold;
    // Reading the whole file has just brought it back into the page cache; without this the range
    // below would be answered from there in the cold round too.
    if (cold) drop_from_page_cache(big_sha);
    const auto part = lookup(id_of(1), "bytes=3145728-4194303");
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_TRUE(part->body == small) << cold;
    const auto tail = lookup(id_of(1), "bytes=-5000000");
    ASSERT_TRUE(tail);
    // 17825792 - 5000000 = 12825792 is the first byte. The tail is over the limit as well, so this
    // also covers a stream that starts inside the file and ends with a piece shorter than 512 KiB.
    EXPECT_EQ(header(*tail, "Content-Range"), "bytes 12825792-17825791/17825792");
    EXPECT_TRUE(read(*tail) == big.substr(big.size() - 5000000)) << cold;
    const auto whole_small = lookup(id_of(2));
    ASSERT_TRUE(whole_small);
    EXPECT_TRUE(whole_small->body == small) << cold;
  }
}

// The wanted list is keyed by sha256, so the second entry replaces the first, media type included,
// while the id index keeps both ids. The status therefore counts one file.
TEST_F(Cache, TwoIdsShareOneBlobAndTheLaterMime) {
  const std::string sha = put_blob("shared");
  apply_list({{id_of(1), sha, "image/png", 6}, {id_of(2), sha, "image/webp", 6}}, false);
  EXPECT_EQ(tables().wanted.size(), 1u);
  for (const auto& id : {id_of(1), id_of(2)}) {
    const auto answer = lookup(id);
    ASSERT_TRUE(answer) << id;
    EXPECT_EQ(answer->body, "shared");
    EXPECT_EQ(header(*answer, "Content-Type"), "image/webp");
  }
  EXPECT_EQ(status_snapshot().total, 1u);
}

TEST_F(Cache, AMimeThatCannotBeAHeaderValueGoesOutAsOctetStream) {
  const std::string sha = put_blob("x");
  // In turn: a line break that would start a header of its own, nothing at all, only blanks, bytes
  // outside ASCII, and a zero byte. The last one needs its explicit length, as the string would
  // otherwise end after "a".
  for (const std::string& mime :
       {std::string("text/plain\r\nset-cookie: a=b"), std::string(""), std::string("  "),
        std::string("bild/\xc3\xbc"), std::string("a\0b", 3)}) {
    apply_list({{id_of(1), sha, mime, 1}}, true);
    const auto answer = lookup(id_of(1));
    ASSERT_TRUE(answer);
    EXPECT_EQ(header(*answer, "Content-Type"), "application/octet-stream") << mime;
  }
  apply_list({{id_of(1), sha, "text/html; charset=\"utf-8\"", 1}}, true);
  EXPECT_EQ(header(*lookup(id_of(1)), "Content-Type"), "text/html; charset=\"utf-8\"");
}

// The table of blobs is a record in memory that a lookup does not correct: the open fails, first
// without waiting and then on the pool, and the answer is a miss, but the status goes on counting
// from the table.
TEST_F(Cache, ABlobDeletedByHandIsAMissButStillCountsReady) {
  const std::string sha = put_blob("gone soon");
  apply_list({{id_of(1), sha, "m", 9}}, false);
  fs::remove(blobs() / sha);
  EXPECT_FALSE(lookup(id_of(1)));
  EXPECT_FALSE(lookup(id_of(1), "bytes=0-1"));
  EXPECT_EQ(status_snapshot().ready, 1u);
}

TEST_F(Cache, StoreKeepsOnlyTheExpectedBytes) {
  const std::string body = "attachment bytes", sha = sha256_hex(body);
  apply_list({{id_of(1), sha, "text/plain", 16}}, false);

  // An id that is not in the index has no sha256 to check against, so its body passes through
  // without a copy. The next call does make a copy, which is dropped at the end when its hash does
  // not match.
  store(id_of(9), body);  // not wanted
  store(id_of(1), "other bytes");
  EXPECT_TRUE(tables().blobs.empty());
  EXPECT_FALSE(fs::exists(blobs() / sha));

  {
    std::lock_guard lock(state().mutex);
    // Stands for a download of the same content that is still running; the store leaves the file
    // to it and writes nothing.
    state().tables.in_flight.insert(sha);
  }
  store(id_of(1), body);  // the download owns it
  EXPECT_FALSE(fs::exists(blobs() / sha));
  {
    std::lock_guard lock(state().mutex);
    state().tables.in_flight.clear();
  }

  store(id_of(1), body);
  ASSERT_THAT(tables().blobs, UnorderedElementsAre(sha));
  EXPECT_EQ(files::read_all(blobs() / sha), body);
  // The user's files, and the folders and index that name them, are the user's alone.
  for (const fs::path& path :
       {blobs() / sha, blobs() / "index.json", blobs(), blobs().parent_path()})
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::is_directory(path) ? fs::perms::owner_all
                                     : fs::perms::owner_read | fs::perms::owner_write)
        << path;
  const auto hit = lookup(id_of(1));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->status, 200);
  EXPECT_EQ(hit->body, body);
  // The blob and the index are all there is: no ".keep.part" file remains from the copies that
  // were dropped or renamed.
  EXPECT_EQ(std::distance(fs::directory_iterator(blobs()), fs::directory_iterator()),
            2);  // + index
}

// Pieces as the proxy's client hands them on, then the end, or a break.
class Pieces final : public net::BodyStream {
 public:
  Pieces(std::vector<std::string> pieces, bool breaks)
      : pieces_(std::move(pieces)), breaks_(breaks) {}
  std::optional<std::uint64_t> length() const override { return std::nullopt; }
  net::awaitable<Result<std::string_view>> next() override {
    if (next_ < pieces_.size()) co_return std::string_view(pieces_[next_++]);
    if (breaks_) co_return fail("broke off");
    co_return std::string_view{};
  }

 private:
  std::vector<std::string> pieces_;
  bool breaks_;
  size_t next_ = 0;
};

TEST_F(Cache, AStreamedAnswerIsKeptOnlyWhenItPassedWhole) {
  const std::string body = "first part, second part", sha = sha256_hex(body);
  apply_list({{id_of(1), sha, "text/plain", body.size()}}, false);
  // Gives what arrived before the end or the break. Both stop it in the same way, so a broken body
  // shows up as its first part and not as an error.
  const auto drain = [&](net::BodyStream& s) {
    return run([](net::BodyStream& s) -> net::awaitable<std::string> {
      std::string got;
      for (;;) {
        auto piece = co_await s.next();
        if (!piece || piece->empty()) co_return got;
        got += *piece;
      }
    }(s));
  };
  // Anything beside the index counts, a blob as well as a partial copy.
  const auto no_copies = [&] {
    for (const auto& entry : fs::directory_iterator(blobs()))
      if (entry.path().filename() != "index.json") return false;
    return true;
  };

  // Broken off, or left by its reader half way: no blob, and no copy left behind.
  {
    auto broken = keep_while_streaming(
        id_of(1), std::make_shared<Pieces>(std::vector<std::string>{"first part, "}, true));
    EXPECT_EQ(drain(*broken), "first part, ");
  }
  {
    auto left = keep_while_streaming(
        id_of(1),
        std::make_shared<Pieces>(std::vector<std::string>{"first part, ", "second part"}, false));
    // One piece is read, so a copy exists by now. The stream goes at the end of this block and its
    // destructor removes the copy, which is why the checks come after the block.
    EXPECT_EQ(run(left->next()).value(), "first part, ");
  }
  EXPECT_TRUE(tables().blobs.empty());
  EXPECT_TRUE(no_copies());

  auto whole = keep_while_streaming(
      id_of(1),
      std::make_shared<Pieces>(std::vector<std::string>{"first part, ", "second part"}, false));
  EXPECT_EQ(drain(*whole), body);
  // No wait is needed: the end of the body is passed on only after the copy has been checked,
  // renamed and entered in the table.
  EXPECT_THAT(tables().blobs, UnorderedElementsAre(sha));
  EXPECT_EQ(files::read_all(blobs() / sha), body);

  // On disk now: later answers pass without a copy being made.
  auto later = std::make_shared<Pieces>(std::vector<std::string>{body}, false);
  // The very same stream comes back, not one wrapped around it.
  EXPECT_EQ(keep_while_streaming(id_of(1), later), later);
}

TEST_F(Cache, AWipeDuringAStoreDropsIt) {
  const std::string body = "late body", sha = sha256_hex(body);
  apply_list({{id_of(1), sha, "m", 9}}, false);

  // Hold both blocking threads so the store stops after its first look at the state. The
  // latches belong to the held tasks too: one may still be leaving its wait when the test ends.
  auto started = std::make_shared<std::latch>(2), release = std::make_shared<std::latch>(1);
  for (int i = 0; i < 2; ++i)
    boost::asio::post(net::runtime().blocking(), [started, release] {
      started->count_down();
      release->wait();
    });
  // Goes on only when both threads are held; a free one could finish the store before the wipe.
  started->wait();
  auto done = boost::asio::co_spawn(io_, attachment_store(id_of(1), body), boost::asio::use_future);
  // Runs the store on this thread up to its first write, which then waits behind the held tasks.
  // By now it has noted generation 0.
  io_.poll();
  // Raises the generation to 1 and makes the folder anew. The write that follows succeeds and the
  // hash matches, but the generations differ, so the copy is not renamed, and it is removed when
  // the stream goes.
  wipe();
  release->count_down();
  run_until([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });

  EXPECT_TRUE(tables().blobs.empty());
  EXPECT_TRUE(fs::is_directory(blobs()));
  // Not even an index is left: the wipe removed it with the folder, and a store does not write
  // one.
  EXPECT_TRUE(fs::is_empty(blobs()));
}

TEST_F(Cache, WipeEmptiesEverythingAndRaisesTheGeneration) {
  const std::string sha = put_blob("bytes");
  apply_list({{id_of(1), sha, "m", 5}}, false);
  {
    std::lock_guard lock(state().mutex);
    state().tables.failures[std::string(64, 'f')] = "hash";
    state().tables.in_flight.insert(std::string(64, 'e'));
    state().tables.waiting = true;
  }
  // A file that no table names. It goes all the same, because the wipe removes the whole folder
  // and not just the blobs it knows.
  std::ofstream(blobs() / (std::string(64, 'e') + ".part")) << "partial";
  wipe();
  const Tables t = tables();
  // The generation is the one field that outlives the reset; starting again from 0 would let a
  // store from before the wipe take itself for a current one.
  EXPECT_EQ(t.generation, 1u);
  EXPECT_TRUE(t.wanted.empty() && t.id_index.empty() && t.blobs.empty() && t.in_flight.empty() &&
              t.failures.empty() && !t.waiting);
  EXPECT_TRUE(fs::is_empty(blobs()));
  EXPECT_EQ(fs::status(blobs()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(lookup(id_of(1)));
  EXPECT_EQ(status_snapshot(), Status{});
}

// Lists, status reads, lookups, stores and wipes from many threads at once, as the runtime's
// request tasks make them: whatever the interleaving, every blob the tables name is on disk with
// the bytes its name says, and no stored answer is left half-renamed. The thread-sanitizer build
// runs this to check the locking.
TEST_F(Cache, ConcurrentCallsLeaveOnlyWholeBlobs) {
  std::vector<std::string> bodies;
  std::vector<FileRef> refs;
  for (int i = 0; i < 8; ++i) {
    bodies.push_back(std::string(1000 * (i + 1), static_cast<char>('a' + i)));
    refs.push_back({id_of(i), sha256_hex(bodies.back()), "application/pdf", bodies.back().size()});
  }
  auto& runtime = net::runtime();
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 60; ++round) {
        // Spreads the files and the kinds of call so that the threads differ in each round: in
        // round 1, thread 0 takes file 5 and reads the status, while thread 1 takes file 6 and
        // looks it up.
        const int i = (round * 5 + t) % 8;
        switch ((round + t) % 6) {
          case 0:
            // Four neighbouring files starting at i / 2. The largest i is 7, which gives files 3
            // to 6, so the end stays inside the list. In every fourth round the list is complete
            // and deletes blobs that other threads may be using.
            apply_list(std::vector<FileRef>(refs.begin() + i / 2, refs.begin() + 4 + i / 2),
                       round % 4 == 0);
            break;
          case 1:
            (void)status_snapshot();
            break;
          case 2:
            (void)boost::asio::co_spawn(runtime.executor(),
                                        attachment_lookup(refs[i].id, "bytes=1-9"),
                                        boost::asio::use_future)
                .get();
            break;
          case 3:
          case 4:
            boost::asio::co_spawn(runtime.executor(), attachment_store(refs[i].id, bodies[i]),
                                  boost::asio::use_future)
                .get();
            break;
          default:
            // True for thread 0 only: a round that leaves 5 after division by 12 reaches this case
            // just when t is 0. That makes five wipes, in rounds 5, 17, 29, 41 and 53, so stores
            // have time to succeed in between.
            if (round % 12 == 5) wipe();
            break;
        }
      }
    });
  // Destroying the threads joins them, so the checks below see a state at rest.
  threads.clear();

  // A file that cannot be read is hashed as "missing", which cannot match its name, so a blob that
  // is in the table but not on disk fails here too.
  for (const std::string& sha : tables().blobs)
    EXPECT_EQ(sha256_hex(files::read_all(blobs() / sha).value_or("missing")), sha);
  for (const auto& entry : fs::directory_iterator(blobs()))
    EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
}

}  // namespace
}  // namespace fq::offline
