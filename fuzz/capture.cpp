// The capture of the sign-in answers. Input: the service's answer body. The page's body never
// holds a "token" or "trust" member, and holds every other member unchanged; only a body that
// is not one JSON object, or that nests deeper than any sign-in answer, passes untouched.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include "fuzz/fields.hpp"
#include "proxy/capture.hpp"

namespace {

// The most containers around any one value.
size_t depth_of(const nlohmann::json& root) {
  size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, size_t>> open{{&root, 0}};
  while (!open.empty()) {
    const auto [value, depth] = open.back();
    open.pop_back();
    deepest = std::max(deepest, depth);
    if (value->is_structured())
      for (const auto& child : *value) open.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fq;
  using json = nlohmann::json;
  const std::string_view body = fuzz::as_text(data, size);
  const auto taken = proxy::take_credentials(body);
  json original = json::parse(body, nullptr, false);
  if (!taken) {
    FQ_FUZZ_CHECK(original.is_discarded() || !original.is_object() ||
                  body.starts_with("\xEF\xBB\xBF") || depth_of(original) > 256);
    return 0;
  }
  FQ_FUZZ_CHECK(original.is_object());
  const json page = json::parse(taken->body, nullptr, false);
  FQ_FUZZ_CHECK(page.is_object());
  FQ_FUZZ_CHECK(!page.contains("token") && !page.contains("trust"));

  const auto token = original.find("token");
  FQ_FUZZ_CHECK(taken->token.has_value() == (token != original.end() && token->is_string()));
  if (taken->token) FQ_FUZZ_CHECK(*taken->token == token->get<std::string>());
  const auto trust = original.find("trust");
  FQ_FUZZ_CHECK(taken->trust.has_value() == (trust != original.end() && trust->is_string()));

  original.erase("token");
  original.erase("trust");
  // Numbers travel through double precision, so compare the texts the writer makes of both.
  FQ_FUZZ_CHECK(page.dump() == original.dump());
  FQ_FUZZ_CHECK(taken->body == original.dump());
  return 0;
}
