import type { IncomingMessage, ServerResponse } from 'node:http';
import { langOf, message, type Lang } from './i18n.js';

/** A failure that becomes the error object {"error", "message", ...extra} with its status. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    readonly extra: Record<string, unknown> = {},
  ) {
    super(code);
  }
}

export interface Ctx {
  req: IncomingMessage;
  res: ServerResponse;
  method: string;
  url: URL;
  params: string[];
  lang: Lang;
}

export type Handler = (ctx: Ctx) => Promise<unknown> | unknown;

interface Route {
  method: string;
  pattern: RegExp;
  handler: Handler;
}

export const JSON_TYPE = 'application/json; charset=utf-8';

export function sendJson(res: ServerResponse, status: number, value: unknown, headers: Record<string, string> = {}): void {
  const body = JSON.stringify(value);
  res.writeHead(status, {
    'content-type': JSON_TYPE,
    'cache-control': 'no-store',
    'content-length': Buffer.byteLength(body),
    ...headers,
  });
  res.end(body);
}

export function errorBody(code: string, lang: Lang, extra: Record<string, unknown> = {}): Record<string, unknown> {
  const text = message(code, lang, extra);
  return text === undefined ? { error: code, ...extra } : { error: code, message: text, ...extra };
}

export function sendError(res: ServerResponse, status: number, code: string, lang: Lang, extra: Record<string, unknown> = {}): void {
  sendJson(res, status, errorBody(code, lang, extra));
}

export async function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  const declared = Number(req.headers['content-length'] ?? '0');
  if (declared > limit) throw new HttpError(413, 'too_large');
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    const buf = chunk as Buffer;
    size += buf.length;
    if (size > limit) throw new HttpError(413, 'too_large');
    chunks.push(buf);
  }
  return Buffer.concat(chunks);
}

export type JsonObject = Record<string, unknown>;

/** Reads a JSON object body; an empty body counts as {}. */
export async function readJson(ctx: Ctx, limit = 1 << 20): Promise<JsonObject> {
  const raw = await readBody(ctx.req, limit);
  if (raw.length === 0) return {};
  let value: unknown;
  try {
    value = JSON.parse(raw.toString('utf8'));
  } catch {
    throw new HttpError(400, 'bad_request');
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new HttpError(400, 'bad_request');
  return value as JsonObject;
}

export function str(body: JsonObject, key: string): string | undefined {
  const v = body[key];
  return typeof v === 'string' ? v : undefined;
}

export class Router {
  private readonly routes: Route[] = [];

  add(method: string, pattern: RegExp, handler: Handler): this {
    this.routes.push({ method, pattern, handler });
    return this;
  }

  /** Handles the request if a route matches its path; false when no route does. */
  async dispatch(req: IncomingMessage, res: ServerResponse, url: URL): Promise<boolean> {
    const lang = langOf(req.headers['accept-language']);
    const method = req.method ?? 'GET';
    let pathMatched = false;
    for (const route of this.routes) {
      const m = route.pattern.exec(url.pathname);
      if (!m) continue;
      pathMatched = true;
      if (route.method !== '*' && route.method !== method && !(route.method === 'GET' && method === 'HEAD')) continue;
      let params: string[];
      try {
        params = m.slice(1).map((p) => decodeURIComponent(p ?? ''));
      } catch {
        sendError(res, 400, 'bad_request', lang);
        return true;
      }
      const ctx: Ctx = { req, res, method, url, params, lang };
      try {
        const result = await route.handler(ctx);
        if (!res.headersSent && !res.writableEnded) sendJson(res, 200, result ?? {});
      } catch (err) {
        if (res.headersSent) {
          res.destroy();
        } else if (err instanceof HttpError) {
          sendError(res, err.status, err.code, lang, err.extra);
        } else {
          console.error(`[service] ${method} ${url.pathname} failed:`, err);
          sendError(res, 500, 'internal', lang);
        }
      }
      return true;
    }
    if (pathMatched) {
      sendError(res, 405, 'method_not_allowed', lang);
      return true;
    }
    return false;
  }
}

export function nowIso(): string {
  return new Date().toISOString();
}

export function nowSeconds(): number {
  return Math.floor(Date.now() / 1000);
}
