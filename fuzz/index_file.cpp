// "index.json" of the attachment cache, read at every start. Input: the file. What reads back
// writes out and reads again to the same entries.

#include "offline/index_file.hpp"
#include "fuzz/fields.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fq;
  const auto entries = offline::parse_index(fuzz::as_text(data, size));
  if (!entries) return 0;
  const std::string written = offline::write_index(*entries);
  const auto again = offline::parse_index(written);
  FQ_FUZZ_CHECK(again.has_value());
  FQ_FUZZ_CHECK(*again == *entries);
  FQ_FUZZ_CHECK(offline::write_index(*again) == written);
  return 0;
}
