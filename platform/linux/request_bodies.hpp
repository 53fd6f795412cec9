#pragma once
// WebKitGTK crashes the whole program inside webkit_uri_scheme_request_get_http_body when a
// request to a custom scheme carries a Blob, a File or a FormData with a file: the body only
// names blobs that the UI process cannot resolve. The shell cannot see such a body before
// asking for it, so the page is kept from sending one: a script at document start turns those
// bodies into bytes for requests to the local origin (fetch, XMLHttpRequest, sendBeacon).
// Dedicated workers are not covered; the web UI sends its own origin only byte bodies there.

#include <string_view>

namespace fq::platform::gtk {

std::string_view request_bodies_script();

}  // namespace fq::platform::gtk
