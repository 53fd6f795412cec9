/*
 * Moves a body from its producer through a queue of blocks to two consumers. `append` fills a
 * block that no other thread touches and queues it once full; the writer and the hasher walk the
 * same queue, each with a count of its own, and the front block leaves only when both counts have
 * passed it. A failure stored in `failure_` stops the producer and both consumers. Ending has an
 * order: the writer and the hasher are joined first, then the flusher.
 */
#include "offline/blob_writer.hpp"

#include <algorithm>
#include <utility>

namespace fq::offline {

BlobWriter::BlobWriter(PartFile file)
    : file_(std::move(file)),
      writer_([this] { write_blocks(); }),
      hasher_([this] { hash_blocks(); }),
      flusher_([this] { flush_early(); }) {
  filling_.reserve(kBlock);
}

BlobWriter::~BlobWriter() {
  if (writer_.joinable()) abandon();
}

bool BlobWriter::append(std::string_view bytes) {
  for (;;) {
    const std::size_t n = std::min(bytes.size(), kBlock - filling_.size());
    filling_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    std::unique_lock lock(mutex_);
    // A block short of full means that `bytes` is used up. A chunk of 2.5 MiB that meets an empty
    // block goes round three times: two full blocks are queued and half a block stays for the next
    // call.
    if (filling_.size() < kBlock || failure_) return !failure_;
    space_.wait(lock, [&] { return queued_.size() < kQueued || failure_; });
    if (failure_) return false;
    queued_.push_back(std::exchange(filling_, {}));
    if (!spare_.empty()) {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    queued_or_end_.notify_all();
    filling_.reserve(kBlock);
  }
}

Result<std::string> BlobWriter::close() {
  stop(true);
  // No lock: all three threads have been joined, so nothing else touches `failure_` or `sha_` now.
  if (failure_) return std::unexpected(*failure_);
  return sha_.hex_digest();
}

void BlobWriter::abandon() {
  stop(false);
}

void BlobWriter::stop(bool write_rest) {
  {
    std::lock_guard lock(mutex_);
    if (write_rest && !filling_.empty()) queued_.push_back(std::move(filling_));
    ending_ = true;
    abandoned_ = !write_rest;
  }
  queued_or_end_.notify_all();
  writer_.join();
  hasher_.join();
  {
    std::lock_guard lock(mutex_);
    writer_done_ = true;
  }
  flush_or_end_.notify_one();
  flusher_.join();
}

// Requests that come during a flush merge into the next one. After the writer, finish flushes
// the rest anyway.
void BlobWriter::flush_early() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      flush_or_end_.wait(lock, [&] { return flush_wanted_ || writer_done_; });
      if (writer_done_ || failure_) return;
      flush_wanted_ = false;
    }
    // A failed write-back is reported to one flush only: it must fail the blob, as finish would.
    if (auto flushed = file_.finish(); !flushed) {
      std::lock_guard lock(mutex_);
      failure_ = std::move(flushed.error());
      space_.notify_one();
      return;
    }
  }
}

void BlobWriter::release_done() {
  bool freed = false;
  // Both counts start at the front of the queue, so they go down as it is popped: with 3 written
  // and 1 hashed, one block goes and 2 and 0 remain.
  while (written_ > 0 && hashed_ > 0) {
    spare_.push_back(std::move(queued_.front()));
    spare_.back().clear();
    queued_.pop_front();
    --written_;
    --hashed_;
    freed = true;
  }
  if (freed) space_.notify_one();
}

const std::string* BlobWriter::next_block(const std::size_t& done) {
  std::unique_lock lock(mutex_);
  queued_or_end_.wait(lock, [&] { return queued_.size() > done || ending_ || failure_; });
  if (abandoned_ || failure_ || queued_.size() == done) return nullptr;
  return &queued_[done];
}

void BlobWriter::write_blocks() {
  std::size_t unflushed = 0;
  for (;;) {
    const std::string* block = next_block(written_);
    if (block == nullptr) return;
    auto written = file_.write_all(*block);
    // Read before the count goes up: from then on the block may be cleared and refilled.
    const std::size_t written_size = block->size();
    std::lock_guard lock(mutex_);
    if (!written) {
      failure_ = std::move(written.error());
      space_.notify_one();
      queued_or_end_.notify_all();
      return;
    }
    ++written_;
    release_done();
    unflushed += written_size;
    if (unflushed >= kFlushStep) {
      unflushed = 0;
      flush_wanted_ = true;
      flush_or_end_.notify_one();
    }
  }
}

void BlobWriter::hash_blocks() {
  for (;;) {
    const std::string* block = next_block(hashed_);
    if (block == nullptr) return;
    sha_.update(*block);
    std::lock_guard lock(mutex_);
    ++hashed_;
    release_done();
  }
}

}  // namespace fq::offline
