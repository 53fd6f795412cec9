// Semantic versions of releases. Input: three versions, one per line. Precedence is a total
// order (antisymmetric, transitive), build metadata never changes it, and the tolerated "v"
// prefix names the same version.

#include <string>

#include "fuzz/fields.hpp"
#include "update/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fq;
  using update::parse_version;
  const auto lines = fuzz::fields<3>(fuzz::as_text(data, size));
  std::optional<update::Version> v[3];
  for (int i = 0; i < 3; ++i) v[i] = parse_version(lines[i]);

  for (int i = 0; i < 3; ++i) {
    if (!v[i]) continue;
    FQ_FUZZ_CHECK((*v[i] <=> *v[i]) == 0);
    if (!lines[i].starts_with('v'))
      FQ_FUZZ_CHECK(parse_version("v" + std::string(lines[i])) == v[i]);
    if (lines[i].find('+') == std::string_view::npos)
      FQ_FUZZ_CHECK(parse_version(std::string(lines[i]) + "+build.7") == v[i]);
    for (int j = 0; j < 3; ++j) {
      if (!v[j]) continue;
      FQ_FUZZ_CHECK((*v[i] <=> *v[j]) == (0 <=> (*v[j] <=> *v[i])));
      for (int k = 0; k < 3; ++k)
        if (v[k] && *v[i] < *v[j] && *v[j] < *v[k]) FQ_FUZZ_CHECK(*v[i] < *v[k]);
    }
  }
  return 0;
}
