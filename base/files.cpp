/*
 * Reads whole files into memory and replaces a file's content by way of a temporary sibling, using
 * POSIX descriptors directly. Failed opens, reads, writes, flushes and renames come back as an
 * Error built by one shared helper from the errno text and the path. A replacement runs strictly
 * as create, write, flush, rename, so the real name changes only after the new bytes have been
 * flushed.
 */
#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fq::files {
namespace {

Error io_error(std::string_view what, const std::filesystem::path& path, int err) {
  return Error{std::string(what) + " " + path.string() + ": " + std::strerror(err)};
}

}  // namespace

Result<std::string> read_all(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_error("cannot open", path, errno));
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Copied before close, which may overwrite errno and so change the reported cause.
      const int err = errno;
      ::close(fd);
      return std::unexpected(io_error("cannot read", path, err));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<void> replace_atomically(const std::filesystem::path& path, std::string_view bytes,
                                std::string_view suffix, unsigned mode) {
  std::filesystem::path temp = path;
  // Appends to the file name itself, so dir/secret becomes dir/secret.tmp in the same directory;
  // rename cannot replace a target on another file system.
  temp += std::string(suffix);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(io_error("cannot create", temp, errno));
  // An existing temp file keeps its old mode through O_CREAT; set it explicitly.
  ::fchmod(fd, mode);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected(io_error("cannot write", temp, err));
    }
    // A write may take fewer bytes than asked: if 4 of 10 go out, the next pass sends the
    // remaining 6.
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(io_error("cannot flush", temp, err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(io_error("cannot rename", temp, err));
  }
  return {};
}

}  // namespace fq::files
