#include "offline/part_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fq::offline {
namespace {

// How many new bytes make write_all start their write-back (and drop the step before).
constexpr unsigned long long kWriteBackStep = 8 << 20;

Error io_error(std::string_view what, const std::filesystem::path& path, int err) {
  return Error{std::string(what) + " " + path.string() + ": " + std::strerror(err)};
}

}  // namespace

Result<PartFile> PartFile::create(std::filesystem::path path, IfExists if_exists) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  // The user's files: readable by the user alone, as the service keeps them.
  constexpr mode_t kMode = 0600;
  int fd = ::open(path.c_str(), kFlags, kMode);
  if (fd < 0 && errno == EEXIST && if_exists == IfExists::replace) {
    ::unlink(path.c_str());
    fd = ::open(path.c_str(), kFlags, kMode);
  }
  if (fd < 0) return std::unexpected(io_error("cannot create", path, errno));
  struct stat st {};
  ::fstat(fd, &st);
  return PartFile(fd, std::move(path), st.st_dev, st.st_ino);
}

PartFile::PartFile(PartFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      dev_(other.dev_),
      ino_(other.ino_),
      written_(other.written_),
      written_back_(other.written_back_),
      dropped_(other.dropped_) {}

PartFile::~PartFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> PartFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("cannot write", path_, errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    written_ += static_cast<unsigned long long>(n);
  }
  if (written_ - written_back_ >= kWriteBackStep) {
#if defined(__linux__)
    // Starts the write-back of the new bytes; the result does not matter, finish reports errors.
    ::sync_file_range(fd_, static_cast<off_t>(written_back_),
                      static_cast<off_t>(written_ - written_back_), SYNC_FILE_RANGE_WRITE);
    // Waits for the write-back started a step ago, which has mostly ended by now, and drops those
    // pages from the page cache: a large file then recycles a few MiB of it instead of filling
    // fresh memory with pages nobody reads soon, which costs more CPU than the copy (up to ten
    // times here). The wait reports a failed write-back in place of the final flush.
    if (dropped_ < written_back_) {
      const auto from = static_cast<off_t>(dropped_);
      const auto length = static_cast<off_t>(written_back_ - dropped_);
      if (::sync_file_range(fd_, from, length,
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                SYNC_FILE_RANGE_WAIT_AFTER) != 0)
        return std::unexpected(io_error("cannot write back", path_, errno));
      ::posix_fadvise(fd_, from, length, POSIX_FADV_DONTNEED);
      dropped_ = written_back_;
    }
#endif
    written_back_ = written_;
  }
  return {};
}

Result<void> PartFile::finish() {
  // The data and the size must survive a power cut; the timestamps need not.
#if defined(__linux__)
  const int flushed = ::fdatasync(fd_);
#else
  const int flushed = ::fsync(fd_);
#endif
  if (flushed != 0) return std::unexpected(io_error("cannot flush", path_, errno));
  return {};
}

Result<void> PartFile::rename_to(const std::filesystem::path& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0)
    return std::unexpected(io_error("cannot rename", path_, errno));
  return {};
}

void PartFile::remove() {
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
    ::unlink(path_.c_str());
}

}  // namespace fq::offline
