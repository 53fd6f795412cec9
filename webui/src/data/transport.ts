// The one way the page sends a request with a body to its own origin. The desktop WebView's
// scheme handler crashes on Blob, File and FormData bodies, so those are turned into an
// ArrayBuffer here; only text and byte buffers ever leave the page.

export type OriginBody = string | ArrayBuffer | ArrayBufferView | Blob | null;

export interface OriginRequest {
  method: string;
  headers?: Record<string, string>;
  body?: OriginBody;
  signal?: AbortSignal | undefined;
}

/** The body as the scheme handler can take it: text, an ArrayBuffer, or nothing. */
export async function originBody(body: OriginBody | undefined): Promise<string | ArrayBuffer | null> {
  if (body === undefined || body === null) return null;
  if (typeof body === 'string' || body instanceof ArrayBuffer) return body;
  if (ArrayBuffer.isView(body)) {
    const bytes = new Uint8Array(body.byteLength);
    bytes.set(new Uint8Array(body.buffer, body.byteOffset, body.byteLength));
    return bytes.buffer;
  }
  return body.arrayBuffer();
}

export async function sendToOrigin(
  url: string,
  request: OriginRequest,
  fetchImpl: typeof fetch = globalThis.fetch.bind(globalThis),
): Promise<Response> {
  const body = await originBody(request.body);
  return fetchImpl(url, {
    method: request.method,
    headers: request.headers,
    body,
    credentials: 'include',
    signal: request.signal ?? null,
  });
}
