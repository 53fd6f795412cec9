#pragma once
// "index.json": the wanted list as of the last applied list, so downloads resume after a restart.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "offline/file_ref.hpp"

namespace fq::offline {

// One entry, object or array form; nothing when a required member is missing or mistyped.
std::optional<FileRef> file_ref_from(const nlohmann::json& j);

// Entries in file order, or nothing when the text is not a valid index. Members may come in any
// order; "size" is optional; an entry may also be the array form [id, sha256, mime, size].
std::optional<std::vector<FileRef>> parse_index(std::string_view json_text);

// Compact JSON array, members "id", "sha256", "mime", "size" in that order.
std::string write_index(const std::vector<FileRef>& entries);

}  // namespace fq::offline
