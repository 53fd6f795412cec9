/*
 * Finds a built-in file by binary search over the sorted entries and unpacks its Brotli data on
 * the first request. Entry i pairs with slot i, whose once flag and shared pointer make concurrent
 * first lookups of one key wait for a single decompression and then share its buffer.
 */
#include "origin/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "base/process_record.hpp"

namespace fq::origin {

AssetTable::AssetTable(std::span<const AssetEntry> entries)
    : entries_(entries), slots_(std::make_unique<Slot[]>(entries.size())) {}

// Relies on the entries being sorted by the same byte order as this comparison; in an unsorted
// table, existing keys could look missing.
std::size_t AssetTable::index_of(std::string_view key) const {
  const auto it =
      std::lower_bound(entries_.begin(), entries_.end(), key,
                       [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  // lower_bound yields the first key not less than the wanted one, which may be a different,
  // larger key.
  if (it == entries_.end() || it->key != key) return kMissing;
  return static_cast<std::size_t>(it - entries_.begin());
}

std::shared_ptr<const std::string> AssetTable::find(std::string_view key) const {
  const std::size_t i = index_of(key);
  if (i == kMissing) return nullptr;
  Slot& slot = slots_[i];
  std::call_once(slot.once, [&] {
    const AssetEntry& e = entries_[i];
    auto bytes = std::make_shared<std::string>();
    bytes->resize_and_overwrite(e.size, [&](char* out, std::size_t n) {
      // Goes in as the room in the buffer and comes out as the number of bytes written.
      std::size_t decoded = n;
      const auto result = BrotliDecoderDecompress(e.compressed_size, e.compressed, &decoded,
                                                  reinterpret_cast<uint8_t*>(out));
      // The generator checked every entry; a failure here means a corrupt program image.
      if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != e.size)
        stop_program("embedded asset table is corrupt");
      return decoded;
    });
    slot.bytes = std::move(bytes);
  });
  return slot.bytes;
}

}  // namespace fq::origin
