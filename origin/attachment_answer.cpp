/*
 * Rewrites an attachment answer's headers in place so that a browser treats the file as inert. The
 * media type decides whether the disposition is turned into a download; the sandbox policy and the
 * sniffing ban are set whatever the type.
 */
#include "origin/attachment_answer.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"

namespace fq::origin {
namespace {

constexpr std::string_view kAttachmentsPrefix = "/api/attachments/";
constexpr std::string_view kRawSuffix = "/raw";

// Raster images only: SVG is a document that can hold script.
constexpr std::array<std::string_view, 8> kInertImages = {
    "image/png",  "image/jpeg", "image/gif",    "image/webp",
    "image/avif", "image/bmp",  "image/x-icon", "image/vnd.microsoft.icon"};

// Drops each header of that name, in any letter case, before adding one, so no conflicting second
// value survives.
void set_header(net::Headers& headers, std::string_view name, std::string value) {
  std::erase_if(headers, [&](const net::Header& h) { return text::iequals(h.name, name); });
  headers.push_back({std::string(name), std::move(value)});
}

// "inline; filename*=..." keeps its parameters as a download; none at all becomes "attachment".
std::string as_download(std::optional<std::string_view> disposition) {
  if (!disposition) return "attachment";
  const size_t semicolon = disposition->find(';');
  if (semicolon == std::string_view::npos) return "attachment";
  // Keeps the semicolon and what follows: "inline; filename=a.png" becomes "attachment;
  // filename=a.png".
  return "attachment" + std::string(disposition->substr(semicolon));
}

}  // namespace

bool is_attachment_path(std::string_view path) {
  // The strict comparison demands an id of at least one character. Without it, prefix and suffix
  // could share a slash: "/api/attachments/raw" has 20 characters, fewer than 17 + 4.
  return path.size() > kAttachmentsPrefix.size() + kRawSuffix.size() &&
         path.starts_with(kAttachmentsPrefix) && path.ends_with(kRawSuffix);
}

bool is_inert_media_type(std::string_view content_type) {
  // Parameters and letter case don't count: "TEXT/Plain; charset=utf-8" is compared as
  // "text/plain".
  const std::string type =
      text::ascii_lower(text::trim(content_type.substr(0, content_type.find(';'))));
  if (type.starts_with("audio/") || type.starts_with("video/")) return true;
  if (type == "application/pdf" || type == "text/plain") return true;
  return std::ranges::find(kInertImages, type) != kInertImages.end();
}

void guard_attachment_answer(net::Headers& headers) {
  const auto type = net::find_header(headers, "content-type");
  // A missing type counts as one that is not inert.
  if (!type || !is_inert_media_type(*type)) {
    // Built as a separate string first, because set_header erases the header it was read from.
    std::string disposition = as_download(net::find_header(headers, "content-disposition"));
    set_header(headers, "content-disposition", std::move(disposition));
  }
  set_header(headers, "content-security-policy", "sandbox");
  set_header(headers, "x-content-type-options", "nosniff");
}

}  // namespace fq::origin
