// The service client: every call goes to the page's own origin (/api/, /auth/), where the
// shell forwards it and adds the session; the page never holds a session token.
//
//   const client = createServiceClient('account');       // or 'sync' (time limits)
//   const answer = await client.post('/auth/sign-in', { email, password, native: true });
//
// A failed answer raises ApiError; no answer at all raises NetworkError.
import { getLanguage } from '../i18n/language';
import { t } from '../i18n/texts';
import { sendToOrigin } from './transport';

export type JsonObject = Record<string, unknown>;

/** A failed answer of the service (or of the shell's proxy in its place). */
export class ApiError extends Error {
  readonly status: number;
  readonly code: string;
  readonly body: JsonObject;

  constructor(status: number, code: string, message: string, body: JsonObject = {}) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.code = code;
    this.body = body;
  }
}

/** No answer at all: the network failed, or a time limit ran out ("TimeoutError"). */
export class NetworkError extends Error {
  constructor(timedOut: boolean, cause?: unknown) {
    super(t('error.network'), { cause });
    this.name = timedOut ? 'TimeoutError' : 'NetworkError';
  }
}

export type ClientFlavour = 'sync' | 'account';

export const SYNC_CALL_LIMIT_MS = 20_000;
export const SYNC_UPLOAD_LIMIT_MS = 60_000;
export const UPLOAD_PATH = '/api/sync/upload';

export interface RequestOptions {
  /** JSON body; absent for bodiless requests. */
  body?: unknown;
  signal?: AbortSignal;
}

export interface ServiceClient {
  readonly flavour: ClientFlavour;
  request(method: string, path: string, options?: RequestOptions): Promise<JsonObject>;
  get(path: string, options?: RequestOptions): Promise<JsonObject>;
  post(path: string, body?: unknown, options?: RequestOptions): Promise<JsonObject>;
  delete(path: string, options?: RequestOptions): Promise<JsonObject>;
}

export interface ServiceClientOptions {
  /** Stands in for the page's fetch in tests. */
  fetch?: typeof fetch;
  language?: () => string;
}

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;

/** A URL handed out by the service: absolute when it names a scheme, else a local path. */
export function resolveServiceUrl(url: string): string {
  if (SCHEME.test(url)) return url;
  return url.startsWith('/') ? url : `/${url}`;
}

/** Inserts an id into a path segment. */
export function segment(id: string): string {
  return encodeURIComponent(id);
}

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** JSON object of a body; anything else (unparsable, an array, a number) is an empty object. */
export function parseBody(text: string): JsonObject {
  if (text === '') return {};
  try {
    const value: unknown = JSON.parse(text);
    return isObject(value) ? value : {};
  } catch {
    return {};
  }
}

export function errorFromAnswer(
  flavour: ClientFlavour,
  status: number,
  statusText: string,
  body: JsonObject,
): ApiError {
  const code = typeof body.error === 'string' && body.error !== '' ? body.error : 'error';
  // The service's own lock-out text says how long to wait; without one, at least say why.
  const fallback =
    status === 429 ? t('api.tooMany') : flavour === 'sync' ? statusText || `HTTP ${status}` : t('api.failed');
  const message = typeof body.message === 'string' && body.message !== '' ? body.message : fallback;
  return new ApiError(status, code, message, body);
}

function timeLimit(flavour: ClientFlavour, path: string): number | undefined {
  if (flavour !== 'sync') return undefined;
  return path.split('?')[0] === UPLOAD_PATH ? SYNC_UPLOAD_LIMIT_MS : SYNC_CALL_LIMIT_MS;
}

export function createServiceClient(
  flavour: ClientFlavour,
  options: ServiceClientOptions = {},
): ServiceClient {
  const language = options.language ?? getLanguage;

  async function request(
    method: string,
    path: string,
    { body, signal }: RequestOptions = {},
  ): Promise<JsonObject> {
    const headers: Record<string, string> = { 'accept-language': language() };
    if (body !== undefined) headers['content-type'] = 'application/json';
    const limit = timeLimit(flavour, path);
    const timer = new AbortController();
    const timeout =
      limit === undefined ? undefined : setTimeout(() => timer.abort(new DOMException('timed out', 'TimeoutError')), limit);
    const combined = signal ? AbortSignal.any([signal, timer.signal]) : timer.signal;

    let response: Response;
    let text: string;
    try {
      response = await sendToOrigin(
        path,
        {
          method,
          headers,
          body: body === undefined ? null : JSON.stringify(body),
          signal: combined,
        },
        options.fetch,
      );
      text = await response.text();
    } catch (error) {
      // The caller's own abort passes through as it is.
      if (signal?.aborted) throw signal.reason ?? error;
      throw new NetworkError(timer.signal.aborted, error);
    } finally {
      clearTimeout(timeout);
    }
    const parsed = parseBody(text);
    if (response.status < 200 || response.status > 299) {
      throw errorFromAnswer(flavour, response.status, response.statusText, parsed);
    }
    return parsed;
  }

  return {
    flavour,
    request,
    get: (path, opts) => request('GET', path, opts),
    post: (path, body, opts) => request('POST', path, { ...opts, body: body ?? {} }),
    delete: (path, opts) => request('DELETE', path, opts),
  };
}
