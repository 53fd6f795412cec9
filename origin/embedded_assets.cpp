/*
 * Builds the table of built-in files once, on first use, and shares it.
 */
#include <span>

#include "origin/asset_table.hpp"

std::span<const fq::origin::AssetEntry> fq_webui_entries();

namespace fq::origin {

const AssetTable& embedded_assets() {
  static const AssetTable table(fq_webui_entries());
  return table;
}

}  // namespace fq::origin
