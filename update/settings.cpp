/*
 * Turns the updater's JSON settings into a Settings value. Platform keys come from the compile
 * target, never from the JSON; the remaining fields are read one by one, and overrides are applied
 * last so that they win over the configuration.
 */
#include "update/settings.hpp"

#include <nlohmann/json.hpp>

#include "base/log.hpp"

namespace fq::update {
namespace {

constexpr std::string_view kTarget =
#if defined(_WIN32)
    "windows";
#elif defined(__APPLE__)
    "darwin";
#else
    "linux";
#endif

constexpr std::string_view kArch =
#if defined(__x86_64__) || defined(_M_X64)
    "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    "i686";
#elif defined(__arm__)
        "armv7";
#else
        "unknown";
#endif

constexpr std::string_view kInstallerKind =
#if defined(_WIN32)
    "nsis";
#else
    "appimage";
#endif

}  // namespace

// The more specific key comes first because the first match is used. A 64-bit Windows build gives
// "windows-x86_64-nsis", then "windows-x86_64".
std::vector<std::string> default_platform_keys() {
  const std::string base = std::string(kTarget) + "-" + std::string(kArch);
  return {base + "-" + std::string(kInstallerKind), base};
}

Settings read_settings(std::string_view updater_json, const Overrides& overrides) {
  Settings settings;
  settings.platform_keys = default_platform_keys();
  // With exceptions turned off, malformed text yields a discarded value, which is not an object
  // and so takes the warning branch.
  const auto json = nlohmann::json::parse(updater_json, nullptr, false);
  if (json.is_object()) {
    // Fields that are missing or of the wrong type are skipped and keep their defaults, and a
    // non-string endpoint does not affect its neighbours.
    if (const auto it = json.find("endpoints"); it != json.end() && it->is_array())
      for (const auto& e : *it)
        if (e.is_string()) settings.endpoints.push_back(e.get<std::string>());
    if (const auto it = json.find("pubkey"); it != json.end() && it->is_string())
      settings.pubkey = it->get<std::string>();
    if (const auto w = json.find("windows"); w != json.end() && w->is_object())
      if (const auto m = w->find("installMode"); m != w->end() && m->is_string())
        settings.install_mode = m->get<std::string>();
  } else {
    log::warn("update", "the updater settings are not a JSON object; updates are off");
  }
  // Replaces the whole list, so no configured endpoint remains as a fallback.
  if (overrides.endpoint) settings.endpoints = {*overrides.endpoint};
  if (overrides.pubkey) settings.pubkey = *overrides.pubkey;
  return settings;
}

}  // namespace fq::update
