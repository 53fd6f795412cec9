#pragma once
// The release manifest served by the download site, and the release it names for this build.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "update/semver.hpp"

namespace fq::update {

struct Release {
  std::string version;  // as the manifest wrote it
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // the installer's download address
  std::string signature;  // the minisign signature file's text, Base64-encoded
};

inline constexpr std::string_view kNoUrl = "the `url` field was not set on the updater response";
inline constexpr std::string_view kNoSignature =
    "the `signature` field was not set on the updater response";

// Reads a manifest body; the entry is the first of `platform_keys` found in "platforms", or the
// top-level "url" and "signature" when both are given.
Result<Release> parse_manifest(std::string_view body,
                               const std::vector<std::string>& platform_keys);

// The release is offered only when it is newer than the running version: no downgrades.
Result<bool> is_newer(const Release& release, std::string_view current_version);

}  // namespace fq::update
