/*
 * Supplies the JavaScript that wraps the page's fetch, XMLHttpRequest and sendBeacon so that Blob
 * and FormData bodies bound for the local scheme leave as plain bytes. Each wrapper checks the
 * body and the address, converts the body asynchronously when both match, and then calls the
 * native function it saved beforehand; other calls go straight through. The wrappers affect only
 * calls made after the script has run, so it must run before the page's own scripts.
 */
#include "platform/linux/request_bodies.hpp"

namespace fq::platform::gtk {

// The view refers to a string literal, so it stays valid for the whole run and nobody frees it.
// The literal is raw, so escapes such as \r\n reach JavaScript unchanged and are interpreted
// there.
std::string_view request_bodies_script() {
  // For fetch, a FormData body always replaces the content type, because the header must name the
  // boundary used in the bytes; a Blob's type is used only if the caller gave none. Multipart
  // parts are encoded first, then copied into one buffer: lengths 90, 5 and 2 allocate 97 bytes
  // and land at offsets 0, 90 and 95. Relative addresses resolve against the page, and one that
  // cannot be parsed counts as not local. In XMLHttpRequest, open clears the typed mark because
  // reopening discards earlier headers.
  return R"js((() => {
  'use strict';
  const local = (url) => {
    try {
      return new URL(url, location.href).protocol === 'fernquill:';
    } catch {
      return false;
    }
  };
  const unsafe = (body) => body instanceof Blob || body instanceof FormData;
  const encoder = new TextEncoder();
  const quoted = (s) => s.replace(/\r/g, '%0D').replace(/\n/g, '%0A').replace(/"/g, '%22');
  // WebKit cannot read a FormData's files back either, so multipart is written here.
  const multipart = async (form) => {
    const boundary = '----fernquill' + crypto.randomUUID().replaceAll('-', '');
    const parts = [];
    for (const [name, value] of form) {
      let head = `--${boundary}\r\nContent-Disposition: form-data; name="${quoted(name)}"`;
      if (typeof value === 'string') {
        parts.push(encoder.encode(`${head}\r\n\r\n${value}\r\n`));
      } else {
        head += `; filename="${quoted(value.name)}"\r\nContent-Type: ${value.type || 'application/octet-stream'}\r\n\r\n`;
        parts.push(encoder.encode(head), new Uint8Array(await value.arrayBuffer()), encoder.encode('\r\n'));
      }
    }
    parts.push(encoder.encode(`--${boundary}--\r\n`));
    const bytes = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    parts.reduce((at, p) => (bytes.set(p, at), at + p.length), 0);
    return { bytes: bytes.buffer, type: `multipart/form-data; boundary=${boundary}` };
  };
  const toBytes = async (body) =>
    body instanceof FormData ? multipart(body) : { bytes: await body.arrayBuffer(), type: body.type || null };

  const fetch0 = window.fetch;
  window.fetch = async function (input, init) {
    const url = input instanceof Request ? input.url : String(input);
    if (local(url)) {
      if (init && unsafe(init.body)) {
        const { bytes, type } = await toBytes(init.body);
        const headers = new Headers(init.headers ?? (input instanceof Request ? input.headers : undefined));
        if (type && (init.body instanceof FormData || !headers.has('content-type')))
          headers.set('content-type', type);
        init = { ...init, body: bytes, headers };
      } else if (input instanceof Request && input.body !== null && !(init && 'body' in init)) {
        input = new Request(input, { body: await input.clone().arrayBuffer() });
      }
    }
    return fetch0.call(this, input, init);
  };

  const X = XMLHttpRequest.prototype;
  const open0 = X.open, send0 = X.send, setHeader0 = X.setRequestHeader;
  const urls = new WeakMap(), typed = new WeakSet();
  X.open = function (method, url, ...rest) {
    urls.set(this, String(url));
    typed.delete(this);
    return open0.call(this, method, url, ...rest);
  };
  X.setRequestHeader = function (name, value) {
    if (String(name).toLowerCase() === 'content-type') typed.add(this);
    return setHeader0.call(this, name, value);
  };
  X.send = function (body) {
    if (!unsafe(body) || !local(urls.get(this))) return send0.call(this, body);
    toBytes(body).then(({ bytes, type }) => {
      if (type && !(typed.has(this) && body instanceof Blob)) setHeader0.call(this, 'content-type', type);
      send0.call(this, bytes);
    });
  };

  if (navigator.sendBeacon) {
    const beacon0 = navigator.sendBeacon.bind(navigator);
    navigator.sendBeacon = (url, data) => {
      if (!unsafe(data) || !local(url)) return beacon0(url, data);
      toBytes(data).then(({ bytes }) => beacon0(url, bytes));
      return true;
    };
  }
})();
)js";
}

}  // namespace fq::platform::gtk
