#pragma once
// Semantic versions as release manifests name them, ordered by precedence.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fq::update {

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
  // Build metadata is accepted and dropped: it never affects precedence.

  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// "1.2.3", "1.2.3-beta.2+build.5"; a leading "v" is tolerated because release tooling adds it.
std::optional<Version> parse_version(std::string_view text);

}  // namespace fq::update
