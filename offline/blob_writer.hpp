#pragma once
// Hashes a download's body and writes it to its ".part" file on threads of their own, so that the
// HTTP client's transfer thread only copies: the body passes through a few blocks of a fixed
// size, each hashed and written at the same time by two threads (each alone is about as slow as
// the transfer), and while all of them wait, `append` waits (back-pressure on the transfer).
// Memory stays bounded by those blocks whatever the size of the file.
// A third thread flushes what is written every few tens of MiB while the writer goes on, so the
// flush before the rename, which makes the blob durable, has only the last few MiB left.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "offline/part_file.hpp"
#include "offline/sha256.hpp"

namespace fq::offline {

class BlobWriter {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  static constexpr std::size_t kQueued = 4;  // full blocks not yet both hashed and written
  static constexpr std::size_t kFlushStep = std::size_t{32} << 20;

  explicit BlobWriter(PartFile file);
  BlobWriter(const BlobWriter&) = delete;
  BlobWriter& operator=(const BlobWriter&) = delete;
  ~BlobWriter();  // abandons the body unless close or abandon came first

  // The producer's side, from one thread at a time. False once writing failed: stop the transfer.
  bool append(std::string_view bytes);
  // Ends the body: waits until all of it is written, then gives its SHA-256 in hex. The bytes
  // are not flushed: file().finish() does that.
  Result<std::string> close();
  // Ends the body without writing what is still queued; waits for the threads to stop.
  void abandon();

  // The file, to finish, rename or remove once close or abandon has returned.
  PartFile& file() { return file_; }

 private:
  // The block after the first `done` ones, once there is one; nullptr when the body ended or
  // writing failed. `done` is read under the lock.
  const std::string* next_block(const std::size_t& done);
  void write_blocks();
  void hash_blocks();
  // Caller holds the lock: recycles the blocks both threads are done with.
  void release_done();
  void flush_early();
  void stop(bool write_rest);

  PartFile file_;
  Sha256 sha_;           // the hasher's until it stopped
  std::string filling_;  // the producer's

  std::mutex mutex_;
  std::condition_variable queued_or_end_;  // to the writer and the hasher
  std::condition_variable space_;          // to the producer: a block was taken, or a failure
  std::condition_variable flush_or_end_;   // to the flusher
  // Full blocks in order; the first `written_` are written and the first `hashed_` hashed. Both
  // threads read their block outside the lock: a deque's elements stay put as it grows.
  std::deque<std::string> queued_;
  std::size_t written_ = 0, hashed_ = 0;
  std::vector<std::string> spare_;  // done blocks, kept for their capacity
  bool ending_ = false, abandoned_ = false, writer_done_ = false, flush_wanted_ = false;
  std::optional<Error> failure_;

  // Last: they start once the members above exist.
  std::thread writer_;
  std::thread hasher_;
  std::thread flusher_;
};

}  // namespace fq::offline
