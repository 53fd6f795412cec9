// The release manifest of the download site. Input: the body. An accepted manifest names a
// semantic version and an installer address and signature, and comparing it with the running
// version never fails.

#include "update/manifest.hpp"
#include "fuzz/fields.hpp"
#include "update/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fq;
  static const std::vector<std::string> keys = update::default_platform_keys();
  const auto release = update::parse_manifest(fuzz::as_text(data, size), keys);
  if (!release) {
    FQ_FUZZ_CHECK(!release.error().message.empty());
    return 0;
  }
  FQ_FUZZ_CHECK(update::parse_version(release->version).has_value());
  const auto newer = update::is_newer(*release, "0.1.12");
  FQ_FUZZ_CHECK(newer.has_value());
  return 0;
}
