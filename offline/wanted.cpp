#include "offline/wanted.hpp"

#include "offline/index_file.hpp"
#include "offline/strict_json.hpp"

namespace fq::offline {

std::optional<Wanted> parse_wanted(std::string_view body) {
  const auto doc = parse_strict_json(body);
  if (!doc) return std::nullopt;

  const nlohmann::json* files = nullptr;
  const nlohmann::json* complete = nullptr;
  if (doc->is_object()) {
    if (const auto f = doc->find("files"); f != doc->end()) files = &*f;
    if (const auto c = doc->find("complete"); c != doc->end()) complete = &*c;
  } else if (doc->is_array() && (doc->size() == 1 || doc->size() == 2)) {
    files = &(*doc)[0];
    if (doc->size() == 2) complete = &(*doc)[1];
  }
  if (files == nullptr || !files->is_array()) return std::nullopt;
  if (complete != nullptr && !complete->is_boolean()) return std::nullopt;

  Wanted wanted;
  wanted.complete = complete != nullptr && complete->get<bool>();
  wanted.files.reserve(files->size());
  for (const auto& item : *files) {
    auto ref = file_ref_from(item);
    if (!ref) return std::nullopt;
    wanted.files.push_back(std::move(*ref));
  }
  return wanted;
}

}  // namespace fq::offline
