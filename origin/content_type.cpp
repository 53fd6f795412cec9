/*
 * Chooses a media type by a fixed order of tests: the ".svg" extension, binary signatures, a start
 * that looks like HTML, the extension table, and at last "text/html". The returned views point at
 * string literals, so they outlive both arguments.
 */
#include "origin/content_type.hpp"

#include <array>
#include <utility>

#include "base/text.hpp"

namespace fq::origin {
namespace {

// Looks only at the last path component, so "v1.2/readme" has no extension and "a.min.js" has
// ".js". Case is kept, so ".JS" does not match the table.
std::string_view extension_of(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : base.substr(dot);
}

bool looks_like_html(std::string_view bytes) {
  // Leading white space is allowed before the markup, as browsers sniff.
  size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' ||
                              bytes[i] == '\r' || bytes[i] == '\f'))
    ++i;
  const std::string_view rest = bytes.substr(i);
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<!--"}) {
    if (text::istarts_with(rest, tag)) return true;
  }
  return false;
}

}  // namespace

std::string_view content_type(std::string_view bytes, std::string_view name) {
  const std::string_view ext = extension_of(name);
  // SVG is text that may begin like markup; its extension decides.
  if (ext == ".svg") return "image/svg+xml";
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  // The length is spelled out because the literal begins with a zero byte; measured as a C string
  // it would be empty, and every file starts with an empty prefix.
  if (bytes.starts_with(std::string_view("\0asm", 4))) return "application/wasm";
  if (bytes.starts_with("wOF2")) return "application/font-woff";
  // Runs before the extension table, so an HTML page served for a missing ".js" name is still
  // typed as HTML.
  if (looks_like_html(bytes)) return "text/html";

  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kByExtension{{
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".wasm", "application/wasm"},
      {".woff2", "application/font-woff"},
      {".png", "image/png"},
      {".ico", "image/vnd.microsoft.icon"},
      {".json", "application/json"},
      {".txt", "text/plain"},
  }};
  for (const auto& [e, type] : kByExtension)
    if (ext == e) return type;
  // Reached by names with an unknown extension or none, such as "notes.dat".
  return "text/html";
}

}  // namespace fq::origin
