/*
 * Turns a manifest body into a Release and compares its version with the running one.
 * parse_manifest checks the JSON shape, then the version, then the address and signature, and the
 * first problem decides the error text. Address and signature are taken as a pair from one place,
 * either the top level or a single platform entry.
 */
#include "update/manifest.hpp"

#include <nlohmann/json.hpp>

namespace fq::update {
namespace {

// A member of the wrong type counts as missing: "url": 7 leads to the kNoUrl error, while a
// numeric "notes" is just dropped.
std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<Release> parse_manifest(std::string_view body,
                               const std::vector<std::string>& platform_keys) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object())
    return fail("the release manifest is not a JSON object");

  Release release;
  auto version = string_member(json, "version");
  if (!version) return fail("the `version` field was not set on the updater response");
  if (!parse_version(*version)) return fail("the release version is not a semantic version");
  release.version = std::move(*version);
  release.notes = string_member(json, "notes");
  release.pub_date = string_member(json, "pub_date");

  auto url = string_member(json, "url");
  auto signature = string_member(json, "signature");
  if (!(url && signature)) {
    if (const auto platforms = json.find("platforms");
        platforms != json.end() && platforms->is_object()) {
      const nlohmann::json* entry = nullptr;
      // A key whose value is not an object is passed over and the next key is tried.
      for (const auto& key : platform_keys)
        if (const auto it = platforms->find(key); it != platforms->end() && it->is_object()) {
          entry = &*it;
          break;
        }
      if (entry == nullptr) {
        // The last key is the one named: with "linux-x86_64-appimage" and "linux-x86_64" the error
        // says `linux-x86_64`.
        const std::string base = platform_keys.empty() ? std::string() : platform_keys.back();
        return fail("the platform `" + base + "` was not found in the `platforms` object");
      }
      // Both values are overwritten, even with nothing, so a lone top-level url is never paired
      // with a platform's signature.
      url = string_member(*entry, "url");
      signature = string_member(*entry, "signature");
    }
  }
  if (!url) return fail(std::string(kNoUrl));
  if (!signature) return fail(std::string(kNoSignature));
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  return release;
}

Result<bool> is_newer(const Release& release, std::string_view current_version) {
  const auto offered = parse_version(release.version);
  const auto running = parse_version(current_version);
  if (!offered || !running) return fail("a version is not a semantic version");
  return *offered > *running;
}

}  // namespace fq::update
