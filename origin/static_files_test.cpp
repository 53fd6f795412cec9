/*
 * Runs serve and content_type against a small fixture table and checks status, headers, types and
 * bytes. Expected bodies are read from the same table by exact key, so the tests hold no copies of
 * the files. An empty table stands in where the last fallback has to fail.
 */
#include "origin/static_files.hpp"

#include <gtest/gtest.h>

#include <span>

#include "origin/content_type.hpp"

// Stays at global scope, since a declaration inside the namespace would name a different function.
std::span<const fq::origin::AssetEntry> fq_fixture_entries();

namespace fq::origin {
namespace {

constexpr std::string_view kPolicy = "default-src 'self'";

// One table serves all the tests that call this, so a file unpacked by one test is already there
// for the next.
const AssetTable& fixture() {
  static const AssetTable table(fq_fixture_entries());
  return table;
}

// Searches by exact key, without the fallbacks of lookup. A key that is absent gives an empty
// string.
std::string body_of(std::string_view key) {
  auto found = fixture().find(key);
  return found ? *found : std::string();
}

struct Case {
  const char* key;
  const char* served;  // which file's bytes come back
  const char* type;
};

TEST(StaticFiles, LookupFallbacksAndContentTypes) {
  // The rows cover the fallback order, the folding of doubled slashes, "." and backslashes, and
  // percent escapes (%69 is "i"). "/about" is found with ".html" added and "/docs" with
  // "/index.html" added, while "/brand/" matches neither and gets the application page.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},
      {"/settings/profile", "/index.html", "text/html"},
      {"/assets/missing.js", "/index.html", "text/html"},
      {"//assets//index-abc123.js", "/assets/index-abc123.js", "text/javascript"},
      {"/assets/./index-abc123.js", "/assets/index-abc123.js", "text/javascript"},
      {"/assets\\index-abc123.js", "/assets/index-abc123.js", "text/javascript"},
      {"/%69ndex.html", "/index.html", "text/html"},
      {"/assets/index-abc123.css", "/assets/index-abc123.css", "text/css"},
      {"/assets/mod-1.wasm", "/assets/mod-1.wasm", "application/wasm"},
      {"/favicon.svg", "/favicon.svg", "image/svg+xml"},
      {"/brand/", "/index.html", "text/html"},
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/apple-touch-icon.png", "/apple-touch-icon.png", "image/png"},
      {"/manifest.json", "/manifest.json", "application/json"},
      {"/notes.dat", "/notes.dat", "text/html"},
      {"/../index.html", "/index.html", "text/html"},  // ".." is kept, so no file matches
  };
  for (const Case& c : cases) {
    const net::Answer answer = serve(fixture(), kPolicy, c.key);
    EXPECT_EQ(answer.status, 200) << c.key;
    // Stops the test here on an empty list, because the next check reads the first element.
    ASSERT_FALSE(answer.headers.empty()) << c.key;
    EXPECT_EQ(answer.headers[0], (net::Header{"Content-Type", c.type})) << c.key;
    EXPECT_EQ(answer.body.view(), body_of(c.served)) << c.key;
  }
}

TEST(StaticFiles, OnlyHtmlCarriesPolicyAndCacheHeader) {
  const net::Answer page = serve(fixture(), kPolicy, "/");
  // Compares the whole list, so an extra header or a changed order fails as well.
  EXPECT_EQ(page.headers, (net::Headers{{"Content-Type", "text/html"},
                                        {"Content-Security-Policy", std::string(kPolicy)},
                                        {"cache-control", "no-cache"}}));
  // A count of one leaves room for nothing besides Content-Type.
  for (const char* key : {"/assets/index-abc123.js", "/assets/mod-1.wasm", "/favicon.svg"})
    EXPECT_EQ(serve(fixture(), kPolicy, key).headers.size(), 1u) << key;
  // A missing asset falls back to the application page, which must never be kept.
  const net::Answer missing = serve(fixture(), kPolicy, "/assets/gone-000000.js");
  // The cache header is the last one that serve adds to an HTML answer.
  EXPECT_EQ(missing.headers.back(), (net::Header{"cache-control", "no-cache"}));
}

// The bytes FF and FE occur nowhere in valid UTF-8, so this name exercises the repair step before
// the search.
TEST(StaticFiles, InvalidUtf8EscapesBecomeReplacementCharacters) {
  // Decodes to a name that exists nowhere, so the application page answers.
  const net::Answer answer = serve(fixture(), kPolicy, "/%FF%FE.js");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body.view(), body_of("/index.html"));
}

TEST(StaticFiles, TableWithoutApplicationPageAnswersNotFound) {
  // With no entries, each of the four searches fails, the one for "/index.html" included, and
  // serve falls back to not_found.
  const AssetTable empty(std::span<const AssetEntry>{});
  const net::Answer answer = serve(empty, kPolicy, "/anything");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.headers, (net::Headers{{"Content-Type", "text/plain; charset=utf-8"}}));
  EXPECT_EQ(answer.body.view(), "not found");
}

TEST(StaticFiles, RepeatedLookupsShareOneDecompressedCopy) {
  const auto first = fixture().find("/index.html");
  const auto second = fixture().find("/index.html");
  ASSERT_TRUE(first);
  // Equal addresses, not just equal text, show that the second lookup reused the first buffer.
  EXPECT_EQ(first.get(), second.get());
  const net::Answer answer = serve(fixture(), kPolicy, "/index.html");
  // The answer's body must point into that same buffer, which shows that serve does not copy it
  // either.
  EXPECT_EQ(answer.body.view().data(), first->data());
}

// Content that looks like HTML beats a ".js" or ".css" name, with or without leading spaces. The
// ".svg" extension is the exception: it decides even when the bytes begin with a doctype.
TEST(ContentType, LeadingBytesWinOverTheName) {
  EXPECT_EQ(content_type("<!DOCTYPE HTML><p>", "x.js"), "text/html");
  EXPECT_EQ(content_type("  <html>", "x.css"), "text/html");
  // The explicit length keeps the zero bytes; as a C string this literal would end before its
  // first letter.
  EXPECT_EQ(content_type(std::string_view("\0asm\1\0\0\0", 8), "x.bin"), "application/wasm");
  EXPECT_EQ(content_type("wOF2....", "font"), "application/font-woff");
  EXPECT_EQ(content_type("<svg/>", "a.svg"), "image/svg+xml");
  EXPECT_EQ(content_type("<!doctype html>", "a.svg"), "image/svg+xml");
  EXPECT_EQ(content_type("\0\0\1\0", "favicon.ico"), "image/vnd.microsoft.icon");
  EXPECT_EQ(content_type("export {}", "x.mjs"), "text/javascript");
  EXPECT_EQ(content_type("hello", "readme.txt"), "text/plain");
}

}  // namespace
}  // namespace fq::origin
