#pragma once
// What the update component needs: where the release manifest lives, the key that signs
// installers, the Windows install mode and the platform keys this build looks up.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fq::update {

struct Settings {
  std::vector<std::string> endpoints;  // release manifest addresses, tried in order
  std::string pubkey;                  // a minisign public-key file's text, Base64-encoded
  std::string install_mode = "passive";
  std::vector<std::string> platform_keys;  // looked up in "platforms", first match wins
};

// Test-only replacements, set by the development host; the desktop program passes none.
struct Overrides {
  std::optional<std::string> endpoint;
  std::optional<std::string> pubkey;
};

// Reads the configuration's "updater" settings object and applies the overrides. A malformed
// object leaves the lists empty: every check then fails instead of the program.
Settings read_settings(std::string_view updater_json, const Overrides& overrides = {});

// "linux-x86_64-appimage" then "linux-x86_64" on this build: the first names the installer kind.
std::vector<std::string> default_platform_keys();

}  // namespace fq::update
