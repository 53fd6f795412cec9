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
#include "offline/index_file.hpp"
#include "offline/part_file.hpp"
#include "offline/range.hpp"
#include "offline/sha256.hpp"
#include "offline/state.hpp"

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

// Caller holds the lock.
void write_index(State& s) {
  std::vector<FileRef> entries;
  entries.reserve(s.tables.wanted.size());
  for (const auto& [sha, ref] : s.tables.wanted) entries.push_back(ref);
  (void)files::replace_atomically(s.index_path, offline::write_index(entries), ".tmp");
}

// A lookup first tries to answer on the calling thread from what the kernel already holds, with
// no disk access at all; only when that would wait does it move to the blocking pool. The hops
// there and back cost more than copying a cached megabyte on this kind of machine.
enum class Wait { allowed, never };

enum class ReadFailure { would_block, failed };

// Above this the copy alone would hold the runtime thread for milliseconds.
constexpr std::uint64_t kInlineLimit = std::uint64_t{16} << 20;

int open_blob(const fs::path& blob, Wait wait) {
  if (wait == Wait::allowed) return ::open(blob.c_str(), O_RDONLY | O_CLOEXEC);
  // Path lookup only from the kernel's caches: fails with EAGAIN instead of reading a directory.
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC;
  how.resolve = RESOLVE_CACHED;
  return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, blob.c_str(), &how, sizeof how));
}

// Reads `length` bytes at `offset`; a short read is a failure. Without waiting, any byte that is
// not in the page cache makes it give up, and so does any failure: kernels, file systems and
// sandboxes refuse the no-wait forms each in their own way, and the pool's plain calls then give
// the real answer.
std::expected<std::string, ReadFailure> read_exactly(int fd, std::uint64_t offset,
                                                     std::uint64_t length, Wait wait) {
  std::string out;
  std::optional<ReadFailure> failure;
  // The callback's own count is not used: GCC 12's library passes the grown capacity there.
  out.resize_and_overwrite(length, [&](char* p, size_t) {
    const size_t n = length;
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
    if (got != n) failure = wait == Wait::never ? ReadFailure::would_block : ReadFailure::failed;
    return got;
  });
  if (failure) return std::unexpected(*failure);
  return out;
}

// nullopt: a miss.
using DiskAnswer = std::expected<std::optional<net::Answer>, ReadFailure>;

DiskAnswer answer_from_disk(const fs::path& blob, std::string media_type,
                            const std::optional<std::string>& range, Wait wait) {
  // Without waiting, a failure is the pool's to confirm (see read_exactly).
  const auto miss = [wait]() -> DiskAnswer {
    if (wait == Wait::never) return std::unexpected(ReadFailure::would_block);
    return std::nullopt;
  };
  const int fd = open_blob(blob, wait);
  if (fd < 0) return miss();
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return miss();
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
      return answer;
    }
    first = wanted->first;
    count = wanted->last - wanted->first + 1;
    answer.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" +
                                                   std::to_string(wanted->last) + "/" +
                                                   std::to_string(length)});
  }
  if (wait == Wait::never && count > kInlineLimit) return std::unexpected(ReadFailure::would_block);
  auto bytes = read_exactly(fd, first, count, wait);
  if (!bytes) return miss();
  answer.body = std::move(*bytes);
  answer.status = range ? 206 : 200;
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
    out.bytes_total += ref.size;
    if (t.blobs.contains(sha)) {
      ++out.ready;
      out.bytes_ready += ref.size;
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

net::awaitable<void> attachment_store(std::string id, std::string_view body) {
  State& s = state();
  std::string sha;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(s.mutex);
    const auto found = s.tables.id_index.find(id);
    if (found == s.tables.id_index.end()) co_return;
    sha = found->second;
    if (s.tables.blobs.contains(sha) || s.tables.in_flight.contains(sha)) co_return;
    generation = s.tables.generation;
  }
  const fs::path blob = s.blobs_dir / sha;
  fs::path keep = blob;
  keep += ".keep.part";

  // Two answers for the same content may arrive at once: the second one gives way.
  std::optional<PartFile> written;
  co_await net::run_blocking([&] {
    if (sha256_hex(body) != sha) return;
    auto part = PartFile::create(keep, PartFile::IfExists::fail);
    if (!part) return;
    if (!part->write_all(body) || !part->finish()) {
      part->remove();
      return;
    }
    written.emplace(std::move(*part));
  });
  if (!written) co_return;

  std::lock_guard lock(s.mutex);
  if (s.tables.generation == generation && written->rename_to(blob)) {
    s.tables.blobs.insert(sha);
  } else {
    written->remove();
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
}

}  // namespace fq::offline
