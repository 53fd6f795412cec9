#pragma once
// The web UI's files, compiled into the program Brotli-compressed. A file is decompressed on its
// first lookup and kept, so later answers share the bytes instead of copying them.

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fq::origin {

struct AssetEntry {
  std::string_view key;  // "/index.html", "/assets/index-….js"; sorted by byte order
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t size;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetEntry> entries);

  // The decompressed bytes of `key`, or null when the table has no such key.
  std::shared_ptr<const std::string> find(std::string_view key) const;
  bool contains(std::string_view key) const { return index_of(key) != kMissing; }
  std::size_t size() const { return entries_.size(); }
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  static constexpr std::size_t kMissing = static_cast<std::size_t>(-1);
  std::size_t index_of(std::string_view key) const;

  struct Slot {
    std::once_flag once;
    std::shared_ptr<const std::string> bytes;
  };
  std::span<const AssetEntry> entries_;
  std::unique_ptr<Slot[]> slots_;
};

// The table generated from the web UI's build output.
const AssetTable& embedded_assets();

}  // namespace fq::origin
