#include "offline/cache.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <system_error>

#include "base/files.hpp"
#include "base/text.hpp"
#include "net/body_stream.hpp"
#include "offline/index_file.hpp"
#include "offline/part_file.hpp"
#include "offline/range.hpp"
#include "offline/sha256.hpp"
#include "offline/state.hpp"
#include "origin/attachment_answer.hpp"

namespace fq::offline {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFallbackType = "application/octet-stream";
constexpr std::string_view kImmutable = "private, max-age=31536000, immutable";
constexpr std::string_view kNotReady = "not ready";

bool is_id(std::string_view id) {
  return id.size() == 36 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                  c == '-';
         });
}

bool is_sha256(std::string_view sha) {
  return sha.size() == 64 && text::is_lower_hex(sha);
}

// A media type that cannot travel as a header value (control bytes, non-ASCII, nothing but
// blanks) would break the answer; such files go out as plain bytes instead.
bool is_header_value(std::string_view value) {
  return !text::trim(value).empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return c == '\t' || (c >= 0x20 && c <= 0x7e);
  });
}

// Caller holds the lock. The index names the user's files: the user's alone to read.
void write_index(State& s) {
  std::vector<FileRef> entries;
  entries.reserve(s.tables.wanted.size());
  for (const auto& [sha, ref] : s.tables.wanted) entries.push_back(ref);
  (void)files::replace_atomically(s.index_path, offline::write_index(entries), ".tmp", 0600);
}

// Sizes come from the page: a sum past 2^64 stays at the top instead of starting again from 0.
std::uint64_t add_saturated(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// A lookup first tries to answer on the calling thread from what the kernel already holds, with
// no disk access at all; only when that would wait does it move to the blocking pool. The hops
// there and back cost more than copying a cached megabyte on this kind of machine.
enum class Wait { allowed, never };

enum class ReadFailure { would_block, failed };

int open_blob(const fs::path& blob, Wait wait) {
  if (wait == Wait::allowed) return ::open(blob.c_str(), O_RDONLY | O_CLOEXEC);
  // Path lookup only from the kernel's caches: fails with EAGAIN instead of reading a directory.
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC;
  how.resolve = RESOLVE_CACHED;
  return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, blob.c_str(), &how, sizeof how));
}

// Fills `n` bytes at `p` from `offset`; a short read is a failure. Without waiting, any byte that
// is not in the page cache makes it give up, and so does any failure: kernels, file systems and
// sandboxes refuse the no-wait forms each in their own way, and the pool's plain calls then give
// the real answer.
std::optional<ReadFailure> read_into(int fd, std::uint64_t offset, char* p, size_t n, Wait wait) {
  size_t got = 0;
  while (got < n) {
    const auto at = static_cast<off_t>(offset + got);
    ssize_t r = 0;
    if (wait == Wait::never) {
      iovec part{p + got, n - got};
      r = ::preadv2(fd, &part, 1, at, RWF_NOWAIT);
    } else {
      r = ::pread(fd, p + got, n - got, at);
    }
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  if (got == n) return std::nullopt;
  return wait == Wait::never ? ReadFailure::would_block : ReadFailure::failed;
}

std::expected<std::string, ReadFailure> read_exactly(int fd, std::uint64_t offset,
                                                     std::uint64_t length, Wait wait) {
  std::string out;
  std::optional<ReadFailure> failure;
  // The callback's own count is not used: GCC 12's library passes the grown capacity there.
  out.resize_and_overwrite(length, [&](char* p, size_t) {
    failure = read_into(fd, offset, p, length, wait);
    return failure ? 0 : length;
  });
  if (failure) return std::unexpected(*failure);
  return out;
}

// An open descriptor, closed when it goes unless handed on.
struct OwnedFd {
  int fd = -1;
  explicit OwnedFd(int f) : fd(f) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Larger answers from the cache are streamed in pieces of kPiece bytes, each read from the page
// cache on the calling thread when it can be, else on the blocking pool: six readers of a large
// video then hold a few MiB between them instead of six copies of it.
constexpr std::uint64_t kWholeLimit = std::uint64_t{1} << 20;
constexpr size_t kPiece = size_t{512} << 10;

class FileStream final : public net::BodyStream {
 public:
  FileStream(int fd, std::uint64_t offset, std::uint64_t length)
      : fd_(fd), offset_(offset), remaining_(length), length_(length) {}

  std::optional<std::uint64_t> length() const override { return length_; }

  net::awaitable<Result<std::string_view>> next() override {
    if (remaining_ == 0) co_return std::string_view{};
    const size_t n = static_cast<size_t>(std::min<std::uint64_t>(remaining_, kPiece));
    buffer_.resize(n);
    std::optional<ReadFailure> failure = read_into(fd_.fd, offset_, buffer_.data(), n, Wait::never);
    if (failure) {
      co_await net::run_blocking(
          [&] { failure = read_into(fd_.fd, offset_, buffer_.data(), n, Wait::allowed); });
    }
    if (failure) co_return fail("cannot read the cached file");
    offset_ += n;
    remaining_ -= n;
    co_return std::string_view(buffer_.data(), n);
  }

 private:
  OwnedFd fd_;
  std::uint64_t offset_, remaining_;
  const std::uint64_t length_;
  std::string buffer_;
};

// nullopt: a miss.
using DiskAnswer = std::expected<std::optional<net::Answer>, ReadFailure>;

DiskAnswer answer_from_disk(const fs::path& blob, std::string media_type,
                            const std::optional<std::string>& range, Wait wait) {
  // Without waiting, a failure is the pool's to confirm (see read_exactly).
  const auto miss = [wait]() -> DiskAnswer {
    if (wait == Wait::never) return std::unexpected(ReadFailure::would_block);
    return std::nullopt;
  };
  OwnedFd file(open_blob(blob, wait));
  if (file.fd < 0) return miss();
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return miss();
  const auto length = static_cast<std::uint64_t>(st.st_size);

  net::Answer answer;
  answer.headers = {{"Content-Type", std::move(media_type)},
                    {"Cache-Control", std::string(kImmutable)},
                    {"Accept-Ranges", "bytes"},
                    {"x-notes-cache", "hit"}};
  std::uint64_t first = 0, count = length;  // the whole file unless a range says otherwise
  if (range) {
    const auto wanted = parse_range(*range, length);
    if (!wanted) {
      answer.status = 416;
      answer.headers.push_back({"Content-Range", "bytes */" + std::to_string(length)});
      origin::guard_attachment_answer(answer.headers);
      return answer;
    }
    first = wanted->first;
    count = wanted->last - wanted->first + 1;
    answer.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" +
                                                   std::to_string(wanted->last) + "/" +
                                                   std::to_string(length)});
  }
  origin::guard_attachment_answer(answer.headers);
  answer.status = range ? 206 : 200;
  if (count > kWholeLimit) {
    answer.body = std::shared_ptr<net::BodyStream>(
        std::make_shared<FileStream>(file.release(), first, count));
    return answer;
  }
  auto bytes = read_exactly(file.fd, first, count, wait);
  if (!bytes) return miss();
  answer.body = std::move(*bytes);
  return answer;
}

}  // namespace

void apply_list(std::vector<FileRef> entries, bool complete) {
  std::erase_if(entries, [](const FileRef& e) { return !is_id(e.id) || !is_sha256(e.sha256); });
  for (FileRef& e : entries) e.id = text::ascii_lower(e.id);

  State& s = state();
  std::lock_guard lock(s.mutex);
  Tables& t = s.tables;
  if (complete) {
    t.wanted.clear();
    t.id_index.clear();
  }
  for (FileRef& e : entries) {
    t.id_index[e.id] = e.sha256;
    std::string key = e.sha256;
    t.wanted.insert_or_assign(std::move(key), std::move(e));
  }
  if (complete) {
    for (auto it = t.blobs.begin(); it != t.blobs.end();) {
      if (t.wanted.contains(*it)) {
        ++it;
        continue;
      }
      std::error_code ignored;
      fs::remove(s.blobs_dir / *it, ignored);
      it = t.blobs.erase(it);
    }
  }
  std::erase_if(t.failures, [&](const auto& failure) {
    return !t.wanted.contains(failure.first) || failure.second == kNotReady;
  });
  write_index(s);
}

Status status_snapshot() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const Tables& t = s.tables;
  Status out;
  out.waiting = t.waiting;
  for (const auto& [sha, ref] : t.wanted) {
    ++out.total;
    out.bytes_total = add_saturated(out.bytes_total, ref.size);
    if (t.blobs.contains(sha)) {
      ++out.ready;
      out.bytes_ready = add_saturated(out.bytes_ready, ref.size);
    } else if (const auto f = t.failures.find(sha);
               f != t.failures.end() && f->second != kNotReady) {
      ++out.failed;
    }
  }
  return out;
}

net::awaitable<std::optional<net::Answer>> attachment_lookup(std::string id,
                                                             std::optional<std::string> range) {
  fs::path blob;
  std::string media_type;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto found = s.tables.id_index.find(id);
    if (found == s.tables.id_index.end() || !s.tables.blobs.contains(found->second))
      co_return std::nullopt;
    const auto ref = s.tables.wanted.find(found->second);
    media_type = ref != s.tables.wanted.end() && is_header_value(ref->second.mime)
                     ? ref->second.mime
                     : std::string(kFallbackType);
    blob = s.blobs_dir / found->second;
  }
  if (auto hot = answer_from_disk(blob, media_type, range, Wait::never)) co_return std::move(*hot);
  // Results come back through the captured slot: GCC 12 destroys a non-trivial value returned
  // through run_blocking twice.
  std::optional<net::Answer> answer;
  co_await net::run_blocking([&] {
    answer =
        answer_from_disk(blob, std::move(media_type), range, Wait::allowed).value_or(std::nullopt);
  });
  co_return answer;
}

namespace {

// Passes a proxied answer on while it keeps a copy: each piece is hashed and written as it goes
// by, and at the end the copy becomes a blob if its bytes are the expected ones. The answer is
// held up by the writing, never the other way round: a copy that fails is dropped quietly.
class KeepingStream final : public net::BodyStream {
 public:
  KeepingStream(std::shared_ptr<net::BodyStream> answer, std::string sha, std::uint64_t generation)
      : answer_(std::move(answer)), sha_(std::move(sha)), generation_(generation) {}
  ~KeepingStream() override { drop(); }  // a copy cut off with its answer

  std::optional<std::uint64_t> length() const override { return answer_->length(); }

  net::awaitable<Result<std::string_view>> next() override {
    auto piece = co_await answer_->next();
    if (!piece) {
      drop();
    } else if (keeping_ && piece->empty()) {
      co_await net::run_blocking([this] { keep(); });
    } else if (keeping_) {
      const std::string_view bytes = *piece;
      bool written = false;
      co_await net::run_blocking([&] { written = write(bytes); });
      if (!written) drop();
    }
    co_return piece;
  }

 private:
  // On the blocking pool, like everything below that touches the disk.
  bool write(std::string_view bytes) {
    if (!part_) {
      fs::path path = state().blobs_dir / sha_;
      path += ".keep.part";
      // Two answers for the same content may arrive at once: the second one gives way.
      auto created = PartFile::create(std::move(path), PartFile::IfExists::fail);
      if (!created) return false;
      part_.emplace(std::move(*created));
    }
    hash_.update(bytes);
    return part_->write_all(bytes).has_value();
  }

  void keep() {
    keeping_ = false;
    if (!part_ || hash_.hex_digest() != sha_ || !part_->finish()) {
      drop();
      return;
    }
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.tables.generation == generation_ && part_->rename_to(s.blobs_dir / sha_)) {
      s.tables.blobs.insert(sha_);
      part_.reset();
    }
  }

  void drop() {
    keeping_ = false;
    if (part_) part_->remove();
    part_.reset();
  }

  std::shared_ptr<net::BodyStream> answer_;
  const std::string sha_;
  const std::uint64_t generation_;
  bool keeping_ = true;
  std::optional<PartFile> part_;
  Sha256 hash_;
};

// One piece, already in memory.
class HeldBody final : public net::BodyStream {
 public:
  explicit HeldBody(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::uint64_t> length() const override { return bytes_.size(); }
  net::awaitable<Result<std::string_view>> next() override {
    co_return std::exchange(bytes_, std::string_view{});
  }

 private:
  std::string_view bytes_;
};

}  // namespace

std::shared_ptr<net::BodyStream> keep_while_streaming(const std::string& id,
                                                      std::shared_ptr<net::BodyStream> answer) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const auto found = s.tables.id_index.find(id);
  if (found == s.tables.id_index.end()) return answer;
  const std::string& sha = found->second;
  if (s.tables.blobs.contains(sha) || s.tables.in_flight.contains(sha)) return answer;
  return std::make_shared<KeepingStream>(std::move(answer), sha, s.tables.generation);
}

net::awaitable<void> attachment_store(std::string id, std::string_view body) {
  auto stream = keep_while_streaming(id, std::make_shared<HeldBody>(body));
  for (;;) {
    auto piece = co_await stream->next();
    if (!piece || piece->empty()) co_return;
  }
}

void wipe() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Tables& t = s.tables;
  const std::uint64_t generation = t.generation + 1;
  t = Tables{};
  t.generation = generation;
  std::error_code ignored;
  fs::remove_all(s.blobs_dir, ignored);
  fs::create_directories(s.blobs_dir, ignored);
  make_private(s.blobs_dir);
}

}  // namespace fq::offline
