/*
 * Converts the wanted list to and from its JSON text. Reading is all or nothing: one bad entry
 * rejects the whole index, so callers never get a partial list.
 */
#include "offline/index_file.hpp"

#include <nlohmann/json.hpp>

namespace fq::offline {

using json = nlohmann::json;

// Checks presence and JSON types only, not whether the id or hash is well formed. A missing size
// stays 0.
std::optional<FileRef> file_ref_from(const json& j) {
  FileRef ref;
  if (j.is_object()) {
    const auto id = j.find("id"), sha = j.find("sha256"), mime = j.find("mime");
    if (id == j.end() || sha == j.end() || mime == j.end()) return std::nullopt;
    if (!id->is_string() || !sha->is_string() || !mime->is_string()) return std::nullopt;
    ref.id = id->get<std::string>();
    ref.sha256 = sha->get<std::string>();
    ref.mime = mime->get<std::string>();
    if (const auto size = j.find("size"); size != j.end()) {
      // Refuses negative numbers, fractions and strings, which would not fit the unsigned size.
      if (!size->is_number_unsigned()) return std::nullopt;
      ref.size = size->get<std::uint64_t>();
    }
    return ref;
  }
  if (j.is_array()) {
    if (j.size() < 3 || j.size() > 4) return std::nullopt;
    if (!j[0].is_string() || !j[1].is_string() || !j[2].is_string()) return std::nullopt;
    ref.id = j[0].get<std::string>();
    ref.sha256 = j[1].get<std::string>();
    ref.mime = j[2].get<std::string>();
    if (j.size() == 4) {
      if (!j[3].is_number_unsigned()) return std::nullopt;
      ref.size = j[3].get<std::uint64_t>();
    }
    return ref;
  }
  return std::nullopt;
}

std::optional<std::vector<FileRef>> parse_index(std::string_view json_text) {
  // With exceptions off, malformed text gives a discarded value, which is not an array and so
  // fails the next check.
  const json doc = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_array()) return std::nullopt;
  std::vector<FileRef> entries;
  entries.reserve(doc.size());
  for (const json& item : doc) {
    auto ref = file_ref_from(item);
    if (!ref) return std::nullopt;
    entries.push_back(std::move(*ref));
  }
  return entries;
}

std::string write_index(const std::vector<FileRef>& entries) {
  // The ordered variant keeps members as inserted; plain json would sort them by name.
  nlohmann::ordered_json doc = nlohmann::ordered_json::array();
  for (const FileRef& e : entries)
    doc.push_back({{"id", e.id}, {"sha256", e.sha256}, {"mime", e.mime}, {"size", e.size}});
  // Indent -1 means one compact line. Invalid UTF-8 is replaced, where the default handler would
  // throw.
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace fq::offline
