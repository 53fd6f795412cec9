#pragma once
// Attachments are the users' files, answered on the application's own origin: whatever they
// hold must never run as the application. Every attachment answer, from the service or from the
// cache, goes through here before it reaches the page.

#include <string_view>

#include "net/message.hpp"

namespace fq::origin {

// True for a path under "/api/attachments/" that ends in "/raw", the address of a file's bytes,
// whatever the id looks like.
bool is_attachment_path(std::string_view path);

// Makes the answer inert as a document: a sandbox policy (no script, an origin of its own) and no
// type sniffing, replacing whatever the service sent; a type a browser would open as a document
// (anything but images, PDF, audio, video and plain text) becomes a download. The bytes and their
// type stay as they are, so the page's own viewer reads them unchanged.
void guard_attachment_answer(net::Headers& headers);

// Images, PDF, audio, video and plain text: shown as they are, never as a page.
bool is_inert_media_type(std::string_view content_type);

}  // namespace fq::origin
