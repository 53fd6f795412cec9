/*
 * Checks version ordering, manifest parsing and the reading of settings, mostly through tables of
 * inputs and expected results. The manifest tests pass the same key list to parse_manifest, so the
 * expected address or error text depends on the order of that list. Failure texts are compared in
 * full, which makes their wording part of what is tested.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

#include "update/semver.hpp"
#include "update/settings.hpp"

namespace fq::update {
namespace {

// Neighbours in the list differ by one rule each. Numbers compare by value, so 0.1.9 is below
// 0.1.12 and beta.2 below beta.11; a number ranks below a word, as alpha.1 does below alpha.beta;
// and a pre-release ranks below its release.
TEST(Semver, PrecedenceFollowsTheSemanticVersionRules) {
  // Each version ranks strictly below the next.
  const char* ascending[] = {
      "0.1.9",      "0.1.12",       "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
      "1.0.1",      "1.10.0",       "2.0.0"};
  // Stops one short of the end because each step also reads the next entry: 13 versions give 12
  // pairs.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto a = parse_version(ascending[i]), b = parse_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
  }
  // A leading "v" is accepted, and build metadata after "+" does not count in the comparison.
  EXPECT_EQ(*parse_version("v1.2.3+build.7"), *parse_version("1.2.3"));
}

// Covers too few or too many numbers, leading zeros in the core and in the pre-release, empty
// identifiers, a leading space or sign, and a letter outside ASCII.
TEST(Semver, RejectsWhatIsNotAVersion) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b",
                           "1.2.3-01", "1.2.3+", " 1.2.3", "-1.2.3", "1.2.3-α"})
    EXPECT_FALSE(parse_version(text)) << text;
}

// The most specific key comes first, since the first match wins; the last is the one quoted when
// no entry matches.
const std::vector<std::string> kKeys = {"linux-x86_64-appimage", "linux-x86_64"};

TEST(Manifest, ReadsBothFormsAndPrefersTheKindSpecificKey) {
  struct Case {
    const char* body;
    const char* url;
  };
  // In the second case both keys are present and the generic one is written first, which shows
  // that the key list decides and not the order in the JSON.
  const Case cases[] = {
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://d/a","signature":"s"}}})",
       "https://d/a"},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://d/a","signature":"s"},
           "linux-x86_64-appimage":{"url":"https://d/b","signature":"s"}}})",
       "https://d/b"},
      {R"({"version":"0.2.0","url":"https://d/c","signature":"s"})", "https://d/c"},
      // The top-level pair wins over "platforms" when both are complete.
      {R"({"version":"0.2.0","url":"https://d/c","signature":"s",
           "platforms":{"linux-x86_64":{"url":"https://d/a","signature":"s"}}})",
       "https://d/c"},
  };
  for (const auto& c : cases) {
    const auto release = parse_manifest(c.body, kKeys);
    // Has to be an ASSERT, because the lines below dereference the release.
    ASSERT_TRUE(release) << c.body << ": " << release.error().message;
    EXPECT_EQ(release->url, c.url);
    EXPECT_EQ(release->signature, "s");
  }
}

TEST(Manifest, NotesAndPublicationDateAreOptional) {
  const auto bare = parse_manifest(R"({"version":"0.2.0","url":"u","signature":"s"})", kKeys);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->notes, std::nullopt);
  EXPECT_EQ(bare->pub_date, std::nullopt);
  const auto full = parse_manifest(
      R"({"version":"0.2.0","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z","url":"u","signature":"s"})",
      kKeys);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->notes, "Fixes");
  EXPECT_EQ(full->pub_date, "2026-12-01T10:00:00Z");
}

TEST(Manifest, MissingPiecesFailWithTheirTexts) {
  struct Case {
    const char* body;
    std::string_view error;
  };
  // Most rows lack one piece. A url of the wrong type counts as absent, an entry for another
  // platform is no match, and text after the closing brace spoils the whole document.
  const Case cases[] = {
      {R"({"version":"0.2.0"})", kNoUrl},
      {R"({"version":"0.2.0","signature":"s"})", kNoUrl},
      {R"({"version":"0.2.0","url":"u"})", kNoSignature},
      {R"({"version":"0.2.0","url":7,"signature":"s"})", kNoUrl},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"signature":"s"}}})", kNoUrl},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u"}}})", kNoSignature},
      {R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       "the platform `linux-x86_64` was not found in the `platforms` object"},
      {R"({"url":"u","signature":"s"})", "the `version` field was not set on the updater response"},
      {R"({"version":"latest","url":"u","signature":"s"})",
       "the release version is not a semantic version"},
      {R"([1,2])", "the release manifest is not a JSON object"},
      {R"({"version":"0.2.0","url":"u","signature":"s"} x)",
       "the release manifest is not a JSON object"},
  };
  for (const auto& c : cases) {
    const auto release = parse_manifest(c.body, kKeys);
    ASSERT_FALSE(release) << c.body;
    EXPECT_EQ(release.error().message, c.error) << c.body;
  }
}

// 0.1.13-beta.1 is newer than 0.1.12 because its patch number is higher, while 0.1.12-rc.1 comes
// before the release it leads to. An equal version is not offered.
TEST(Manifest, OnlyANewerReleaseIsOffered) {
  struct Case {
    const char* offered;
    bool newer;
  };
  for (const auto& c : {Case{"0.1.12", false}, Case{"0.1.11", false}, Case{"0.0.99", false},
                        Case{"0.1.13-beta.1", true}, Case{"0.1.12-rc.1", false},
                        Case{"0.2.0", true}, Case{"v1.0.0", true}}) {
    // Only the version is read by is_newer, so the other members are fillers.
    const auto r = is_newer(Release{c.offered, {}, {}, "u", "s"}, "0.1.12");
    // This checks that the comparison succeeded; the answer itself is *r below.
    ASSERT_TRUE(r) << c.offered;
    EXPECT_EQ(*r, c.newer) << c.offered;
  }
}

TEST(Settings, ReadsTheConfigurationAndTakesOverrides) {
  const char* config =
      R"({"endpoints":["https://fernquill.app/downloads/latest.json"],"pubkey":"S0VZ","windows":{"installMode":"quiet"}})";
  const auto s = read_settings(config);
  EXPECT_EQ(s.endpoints, std::vector<std::string>{"https://fernquill.app/downloads/latest.json"});
  EXPECT_EQ(s.pubkey, "S0VZ");
  EXPECT_EQ(s.install_mode, "quiet");
  // The platform keys come from the build, as the configuration here names none.
  EXPECT_EQ(s.platform_keys, default_platform_keys());

  // An override replaces the configured endpoint list instead of adding to it.
  const auto o = read_settings(config, {"http://127.0.0.1:9/latest.json", "T1RIRVI="});
  EXPECT_EQ(o.endpoints, std::vector<std::string>{"http://127.0.0.1:9/latest.json"});
  EXPECT_EQ(o.pubkey, "T1RIRVI=");
}

#if defined(__linux__) && defined(__x86_64__)
// The order matters as well as the content, because parse_manifest takes the first key that
// matches.
TEST(Settings, PlatformKeysOfThisBuild) {
  EXPECT_EQ(default_platform_keys(),
            (std::vector<std::string>{"linux-x86_64-appimage", "linux-x86_64"}));
}
#endif

}  // namespace
}  // namespace fq::update
