// The body of POST "/_shell/offline". Input: the body. The strict reader must agree with the
// ordinary JSON reader plus an independent duplicate-member check, and a list it accepts holds
// exactly the entries of the "files" member.

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "fuzz/fields.hpp"
#include "offline/index_file.hpp"
#include "offline/strict_json.hpp"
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

  const auto strict = offline::parse_strict_json(body);
  const auto reference = parse_without_repeats(body);
  FQ_FUZZ_CHECK(strict.has_value() == reference.has_value());
  if (strict) FQ_FUZZ_CHECK(*strict == *reference);

  const auto wanted = offline::parse_wanted(body);
  if (!wanted) return 0;
  FQ_FUZZ_CHECK(strict.has_value());
  const json& files = strict->is_object() ? strict->at("files") : strict->at(0);
  FQ_FUZZ_CHECK(files.size() == wanted->files.size());
  for (size_t i = 0; i < files.size(); ++i)
    FQ_FUZZ_CHECK(offline::file_ref_from(files[i]) == wanted->files[i]);
  return 0;
}
