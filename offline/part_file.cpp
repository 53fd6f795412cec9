#include "offline/part_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fq::offline {
namespace {

Error io_error(std::string_view what, const std::filesystem::path& path, int err) {
  return Error{std::string(what) + " " + path.string() + ": " + std::strerror(err)};
}

}  // namespace

Result<PartFile> PartFile::create(std::filesystem::path path, IfExists if_exists) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags, 0644);
  if (fd < 0 && errno == EEXIST && if_exists == IfExists::replace) {
    ::unlink(path.c_str());
    fd = ::open(path.c_str(), kFlags, 0644);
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
      ino_(other.ino_) {}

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
  }
  return {};
}

Result<void> PartFile::finish() {
  if (::fsync(fd_) != 0) return std::unexpected(io_error("cannot flush", path_, errno));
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
