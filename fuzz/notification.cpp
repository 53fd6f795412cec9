// The body of POST "/_shell/notify". Input: the body. An accepted notification has a non-empty
// title of at most 200 characters and a body of at most 500, each a prefix of the trimmed
// member and valid UTF-8.

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "fuzz/fields.hpp"
#include "notify/request.hpp"

namespace {

size_t scalar_values(std::string_view s) {
  size_t n = 0;
  for (const unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fq;
  const std::string_view text = fuzz::as_text(data, size);
  const auto n = notify::parse_notification(text);
  if (!n) return 0;

  const auto value = nlohmann::json::parse(text, nullptr, false);
  FQ_FUZZ_CHECK(!value.is_discarded());
  const std::string title = value.is_array() ? value[0] : value["title"];
  const std::string body = value.is_array() ? value[1] : value["body"];

  FQ_FUZZ_CHECK(!n->title.empty());
  FQ_FUZZ_CHECK(text::is_valid_utf8(n->title) && text::is_valid_utf8(n->body));
  FQ_FUZZ_CHECK(scalar_values(n->title) <= notify::kTitleLimit);
  FQ_FUZZ_CHECK(scalar_values(n->body) <= notify::kBodyLimit);
  FQ_FUZZ_CHECK(notify::trim_unicode(title).starts_with(n->title));
  FQ_FUZZ_CHECK(notify::trim_unicode(body).starts_with(n->body));
  // Trimmed before it is cut: white space can end a cut text only.
  for (const std::string* s : {&n->title, &n->body}) {
    const std::string_view trimmed = notify::trim_unicode(*s);
    FQ_FUZZ_CHECK(trimmed.data() == s->data() || s->empty());
    const size_t limit = s == &n->title ? notify::kTitleLimit : notify::kBodyLimit;
    if (scalar_values(*s) < limit) FQ_FUZZ_CHECK(trimmed.size() == s->size());
  }
  return 0;
}
