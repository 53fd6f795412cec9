// The body of POST "/_shell/offline". Input: the body. A list the reader accepts must be JSON
// that the ordinary reader plus an independent duplicate-member check accepts too, within the
// size limit, and must hold the entries of its "files" member in order.

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "fuzz/fields.hpp"
#include "offline/index_file.hpp"
#include "offline/wanted.hpp"

namespace {

using json = nlohmann::json;

// The ordinary reader, told by its callback about every member name at every depth.
std::optional<json> parse_without_repeats(std::string_view text) {
  std::vector<std::set<std::string>> open;
  bool repeated = false;
  json value = json::parse(
      text,
      [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
          case json::parse_event_t::object_start:
            open.emplace_back();
            break;
          case json::parse_event_t::object_end:
            open.pop_back();
            break;
          case json::parse_event_t::key:
            if (!open.back().insert(parsed.get<std::string>()).second) repeated = true;
            break;
          default:
            break;
        }
        return true;
      },
      /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fq;
  const std::string_view body = fuzz::as_text(data, size);

  const auto wanted = offline::parse_wanted(body);
  if (!wanted) return 0;
  FQ_FUZZ_CHECK(body.size() <= offline::kMaxListBytes);
  const auto reference = parse_without_repeats(body);
  FQ_FUZZ_CHECK(reference.has_value());
  const json& files = reference->is_object() ? reference->at("files") : reference->at(0);
  FQ_FUZZ_CHECK(files.is_array() && files.size() == wanted->files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    // Entries are kept as received; those a well-formed reference reads must match exactly.
    if (const auto ref = offline::file_ref_from(files[i])) FQ_FUZZ_CHECK(*ref == wanted->files[i]);
  }
  return 0;
}
