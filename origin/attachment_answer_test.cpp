/*
 * Checks which paths count as addresses of file bytes, and what the header guard leaves behind for
 * a table of media types. Each row starts with unwanted security headers, passes through the guard
 * once, and is then checked for its disposition, for replaced security headers and for an
 * unchanged type.
 */
#include "origin/attachment_answer.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace fq::origin {
namespace {

TEST(AttachmentAnswer, AddressesOfFileBytes) {
  EXPECT_TRUE(is_attachment_path("/api/attachments/0f8fad5b-d9cb-469f-a165-70867728950e/raw"));
  EXPECT_TRUE(is_attachment_path("/api/attachments/x/raw"));
  // Here the prefix and the suffix would have to share one slash, which leaves no id between them.
  EXPECT_FALSE(is_attachment_path("/api/attachments/raw"));
  EXPECT_FALSE(is_attachment_path("/api/attachments/x/raw/"));
  EXPECT_FALSE(is_attachment_path("/api/attachments/presign"));
}

TEST(AttachmentAnswer, DocumentsBecomeDownloadsAndNothingRunsOrSniffs) {
  // A null type or disposition means that the header is absent; a null expected value means that
  // the guard must not add a disposition. The upper-case rows check that types are compared
  // without regard to case.
  const struct {
    std::optional<std::string> type;
    std::optional<std::string> disposition;  // as the service sent it
    std::optional<std::string> expected;     // as the page receives it
  } cases[] = {
      {"text/html", "inline; filename*=UTF-8''a.html", "attachment; filename*=UTF-8''a.html"},
      {"image/svg+xml", std::nullopt, "attachment"},
      {"application/xhtml+xml", "inline", "attachment"},
      {"text/xml; charset=utf-8", std::nullopt, "attachment"},
      {"application/octet-stream", std::nullopt, "attachment"},
      {std::nullopt, std::nullopt, "attachment"},
      {"TEXT/HTML", std::nullopt, "attachment"},
      {"image/png", "inline; filename=a.png", "inline; filename=a.png"},
      {"IMAGE/JPEG", std::nullopt, std::nullopt},
      {"application/pdf", std::nullopt, std::nullopt},
      {"text/plain; charset=utf-8", std::nullopt, std::nullopt},
      {"video/mp4", std::nullopt, std::nullopt},
      {"audio/ogg", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Both headers hold values that the guard must replace. The second is in mixed case, so a
    // replacement that compared names exactly would leave it in place.
    net::Headers headers{{"content-security-policy", "default-src *"},
                         {"X-Content-Type-Options", "sniff-away"}};
    if (c.type) headers.push_back({"content-type", *c.type});
    if (c.disposition) headers.push_back({"content-disposition", *c.disposition});
    guard_attachment_answer(headers);
    const std::string label = c.type.value_or("(no type)");
    const auto disposition = net::find_header(headers, "content-disposition");
    // Comparing optionals keeps an absent header distinct from one with an empty value.
    EXPECT_EQ(disposition ? std::optional<std::string>(*disposition) : std::nullopt, c.expected)
        << label;
    EXPECT_EQ(net::find_header(headers, "content-security-policy"), "sandbox") << label;
    EXPECT_EQ(net::find_header(headers, "x-content-type-options"), "nosniff") << label;
    // Names are compared by exact spelling here. The guard writes lower-case names, so the one
    // match is its policy header; a leftover "X-Content-Type-Options" or a second policy would
    // raise the count to two.
    EXPECT_EQ(std::ranges::count_if(headers,
                                    [](const net::Header& h) {
                                      return h.name == "content-security-policy" ||
                                             h.name == "X-Content-Type-Options";
                                    }),
              1)
        << label;
    // The type must survive even where the answer became a download.
    if (c.type) {
      EXPECT_EQ(net::find_header(headers, "content-type"), *c.type) << label;
    }
  }
}

}  // namespace
}  // namespace fq::origin
