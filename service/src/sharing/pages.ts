import type { Ctx } from '../http.js';

const escape = (s: string) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

/**
 * A page that sends the browser on to an address of the app. A plain redirect would not do: the
 * app's shell follows redirects itself, so the page would never see where it should go.
 * `target` is a path built by the service from checked parts.
 */
export function sendGoTo(ctx: Ctx, target: string): void {
  const href = escape(target);
  const body = `<!doctype html><html><head><meta charset="utf-8"><meta http-equiv="refresh" content="0;url=${href}">` +
    `<title>Fernquill</title></head><body><p><a href="${href}">Fernquill</a></p></body></html>`;
  ctx.res.writeHead(200, {
    'content-type': 'text/html; charset=utf-8',
    'cache-control': 'no-store',
    'content-length': Buffer.byteLength(body),
    'referrer-policy': 'no-referrer',
  });
  ctx.res.end(body);
}

/** Tokens the service hands out are base64url; anything else is refused before a lookup. */
export function plausibleToken(token: string): boolean {
  return /^[A-Za-z0-9_-]{20,100}$/.test(token);
}
