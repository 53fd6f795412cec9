#pragma once
// The temporary file a blob is written to before it is renamed into place under its own name.

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace fq::offline {

class PartFile {
 public:
  // What to do when the name is taken: by a leftover, or by a writer of an earlier session that
  // a wipe cut off. Never truncate it: the writers of one name must never share a file.
  enum class IfExists { fail, replace };
  // Creates a new file under `path`. `replace` unlinks what holds the name first; its writer,
  // if any, goes on into a file that no longer has a name.
  static Result<PartFile> create(std::filesystem::path path, IfExists if_exists);

  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&&) = delete;
  ~PartFile();

  // Appends the bytes. Every few MiB it also starts writing the new ones back to disk, so that
  // `finish` has little left to do after a large file, and waits for the ones it started before
  // to drop them from the page cache; a failed write-back of those is its error then.
  Result<void> write_all(std::string_view bytes);
  // Flushes the bytes to disk: what gets renamed must be whole after a power cut too. The file
  // stays open until this object ends, so its identity (see remove) cannot pass to another file.
  // May run on one thread while write_all runs on another: it then flushes at least what was
  // written before it began.
  Result<void> finish();
  // Renames the finished file to `target`, replacing it.
  Result<void> rename_to(const std::filesystem::path& target);
  // Deletes the file, but only while its name still refers to this file: after a wipe the name
  // may already belong to a newer writer. Errors are ignored.
  void remove();

  const std::filesystem::path& path() const { return path_; }

 private:
  PartFile(int fd, std::filesystem::path path, unsigned long dev, unsigned long ino)
      : fd_(fd), path_(std::move(path)), dev_(dev), ino_(ino) {}
  int fd_ = -1;
  std::filesystem::path path_;
  unsigned long dev_ = 0, ino_ = 0;
  unsigned long long written_ = 0;       // bytes appended so far
  unsigned long long written_back_ = 0;  // of those, the bytes whose write-back has started
  unsigned long long dropped_ = 0;       // and those written back and out of the page cache
};

}  // namespace fq::offline
