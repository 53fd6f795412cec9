import { describe, expect, it, vi } from 'vitest';
import { ApiError, createServiceClient, NetworkError, resolveServiceUrl } from './api';
import { fakeFetch } from './fakeFetch';
import { originBody } from './transport';

describe('service client', () => {
  it('sends JSON with credentials and the interface language to a relative URL', async () => {
    const { fetch, calls } = fakeFetch({ status: 200, body: '{"ok":true}' });
    const client = createServiceClient('account', { fetch, language: () => 'ru' });
    expect(await client.post('/auth/sign-in', { email: 'a@b.c' })).toEqual({ ok: true });
    const [{ url, init }] = calls as [(typeof calls)[0]];
    expect(url).toBe('/auth/sign-in');
    expect(init.method).toBe('POST');
    expect(init.credentials).toBe('include');
    expect(init.headers).toEqual({ 'accept-language': 'ru', 'content-type': 'application/json' });
    expect(init.body).toBe('{"email":"a@b.c"}');
  });

  it('sends no body and no content type with a GET', async () => {
    const { fetch, calls } = fakeFetch({ status: 200, body: '{}' });
    await createServiceClient('account', { fetch, language: () => 'en' }).get('/auth/session');
    expect(calls[0]!.init.body).toBeNull();
    expect(calls[0]!.init.headers).toEqual({ 'accept-language': 'en' });
  });

  it.each([
    ['not JSON', 'oops'],
    ['an array', '[1,2]'],
    ['empty', ''],
  ])('reads a successful body that is %s as an empty object', async (_, body) => {
    const { fetch } = fakeFetch({ status: 200, body });
    expect(await createServiceClient('account', { fetch }).get('/x')).toEqual({});
  });

  it.each([
    // flavour, status, statusText, body, code, message
    ['account', 409, 'Conflict', '{"error":"email_taken","message":"Taken"}', 'email_taken', 'Taken'],
    ['account', 500, 'Internal Server Error', '<html>', 'error', 'Something went wrong'],
    ['sync', 500, 'Internal Server Error', '<html>', 'error', 'Internal Server Error'],
    ['sync', 401, 'Unauthorized', '{"error":"unauthorized"}', 'unauthorized', 'Unauthorized'],
    ['sync', 502, '', '', 'error', 'HTTP 502'],
    ['account', 400, 'Bad Request', '{"error":7,"message":""}', 'error', 'Something went wrong'],
    ['account', 429, 'Too Many Requests', '{"error":"too_many_attempts","message":"Try again in 1 minute."}', 'too_many_attempts', 'Try again in 1 minute.'],
    ['account', 429, 'Too Many Requests', '{"error":"slow_down"}', 'slow_down', 'Too many attempts. Try again later.'],
    ['sync', 429, 'Too Many Requests', '', 'error', 'Too many attempts. Try again later.'],
  ] as const)('a %s answer %d becomes ApiError %s', async (flavour, status, statusText, body, code, message) => {
    const { fetch } = fakeFetch({ status, statusText, body });
    const error = await createServiceClient(flavour, { fetch, language: () => 'en' })
      .get('/x')
      .catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status, code, message });
  });

  it('keeps the parsed body of a failure', async () => {
    const { fetch } = fakeFetch({ status: 402, body: '{"error":"quota","kind":"noteBytes"}' });
    const error = (await createServiceClient('account', { fetch }).get('/x').catch((e: unknown) => e)) as ApiError;
    expect(error.body).toEqual({ error: 'quota', kind: 'noteBytes' });
  });

  it('turns a failed network into the "No connection to the server" text', async () => {
    const { fetch } = fakeFetch(new TypeError('Failed to fetch'));
    const error = await createServiceClient('account', { fetch, language: () => 'en' })
      .get('/x')
      .catch((e: unknown) => e);
    expect(error).toBeInstanceOf(NetworkError);
    expect((error as Error).name).toBe('NetworkError');
    expect((error as Error).message).toBe('No connection to the server');
  });

  it('gives up on a sync call after its time limit', async () => {
    vi.useFakeTimers();
    try {
      const fetch = vi.fn(
        (_url: string, init: RequestInit) =>
          new Promise<Response>((_, reject) => {
            init.signal?.addEventListener('abort', () => reject(init.signal?.reason));
          }),
      ) as unknown as typeof globalThis.fetch;
      const sync = createServiceClient('sync', { fetch });
      const token = sync.get('/api/powersync/token?device=d').catch((e: unknown) => e);
      const upload = sync.post('/api/sync/upload', { ops: [] }).catch((e: unknown) => e);
      await vi.advanceTimersByTimeAsync(20_000);
      expect(await token).toMatchObject({ name: 'TimeoutError' });
      let uploadDone = false;
      void upload.then(() => (uploadDone = true));
      await vi.advanceTimersByTimeAsync(1);
      expect(uploadDone).toBe(false);
      await vi.advanceTimersByTimeAsync(40_000);
      expect(await upload).toMatchObject({ name: 'TimeoutError' });
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['https://files.example/upload?t=1', 'https://files.example/upload?t=1'],
    ['blob:xyz', 'blob:xyz'],
    ['x-y+z.1:rest', 'x-y+z.1:rest'],
    ['/files/upload/1?t=2', '/files/upload/1?t=2'],
    ['files/upload/1', '/files/upload/1'],
    ['1http://x', '/1http://x'],
  ])('resolves the service URL %s', (url, expected) => {
    expect(resolveServiceUrl(url)).toBe(expected);
  });
});

describe('bodies to the own origin', () => {
  it('turns Blobs and typed arrays into ArrayBuffers and keeps text', async () => {
    const blob = await originBody(new Blob(['abc']));
    expect(blob).toBeInstanceOf(ArrayBuffer);
    expect(new TextDecoder().decode(blob as ArrayBuffer)).toBe('abc');
    const view = await originBody(new Uint8Array([0, 1, 2, 3]).subarray(1, 3));
    expect([...new Uint8Array(view as ArrayBuffer)]).toEqual([1, 2]);
    expect(await originBody('text')).toBe('text');
    expect(await originBody(null)).toBeNull();
  });
});
