import { afterEach, describe, expect, it, vi } from 'vitest';
import { createServiceClient } from './api';
import { SESSION_USER_KEY } from './auth';
import { fakeFetch, type Answer } from './fakeFetch';
import { checkSession, sessionUser, signOut, startSessionChecks, type PageEvents } from './session';

const USER = { id: 'u1', email: 'a@b.c', name: 'Ann' };

function storage(entries: Record<string, string> = {}) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}

function client(answer: Answer) {
  return createServiceClient('account', { fetch: fakeFetch(answer).fetch });
}

describe('who is signed in at start', () => {
  const cached = JSON.stringify(USER);
  it.each([
    ['no answer: the cached user', new TypeError('Failed to fetch'), USER, cached],
    ['a server failure: the cached user', { status: 502 }, USER, cached],
    ['the shell offline: the cached user', { status: 503, body: '{"error":"offline"}' }, USER, cached],
    ['200 with a user: cached anew', { status: 200, body: '{"user":{"id":"u2","email":"x@y.z"}}' }, { id: 'u2', email: 'x@y.z', name: null }, '{"id":"u2","email":"x@y.z","name":null}'],
    ['200 without a user: nobody, forgotten', { status: 200, body: '{"user":null}' }, null, undefined],
    ['401: nobody, forgotten', { status: 401, body: '{"error":"unauthorized"}' }, null, undefined],
  ])('%s', async (_, answer, expected, left) => {
    const s = storage({ [SESSION_USER_KEY]: cached });
    expect(await sessionUser(client(answer), s)).toEqual(expected);
    expect(s.map.get(SESSION_USER_KEY)).toEqual(left);
  });

  it.each(['{"id":"u1"}', '[1]', '{bad', ''])('ignores a cached value %j that is not a user', async (value) => {
    const s = storage({ [SESSION_USER_KEY]: value });
    expect(await sessionUser(client(new TypeError('Failed to fetch')), s)).toBeNull();
  });
});

describe('session check', () => {
  it.each([
    [{ status: 200, body: '{"user":{"id":"u1","email":"a@b.c"}}' }, 'fine'],
    [{ status: 200, body: '{"user":null,"device":"revoked"}' }, 'revoked'],
    [{ status: 200, body: '{"user":null}' }, 'ended'],
    [{ status: 401 }, 'fine'],
    [{ status: 503 }, 'fine'],
    [new TypeError('Failed to fetch'), 'fine'],
  ] as const)('%j counts as %s', async (answer, expected) => {
    expect(await checkSession(client(answer), 'dev 1')).toBe(expected);
  });

  it('asks with the device id', async () => {
    const { fetch, calls } = fakeFetch({ status: 200, body: '{}' });
    await checkSession(createServiceClient('account', { fetch }), 'a/b');
    expect(calls[0]!.url).toBe('/auth/session?device=a%2Fb');
  });

  afterEach(() => vi.useRealTimers());

  it('checks every 30 s while visible and on attention, and stops after an outcome', async () => {
    vi.useFakeTimers();
    let visible = true;
    let attention = () => {};
    const page: PageEvents = {
      visible: () => visible,
      onAttention: (cb) => {
        attention = cb;
        return () => {};
      },
    };
    const answers: ('fine' | 'ended')[] = ['fine', 'fine', 'ended'];
    const check = vi.fn(async () => answers.shift() ?? 'fine');
    const onOutcome = vi.fn();
    const stop = startSessionChecks({ check, onOutcome, page });

    await vi.advanceTimersByTimeAsync(30_000);
    expect(check).toHaveBeenCalledTimes(1);
    visible = false;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(check).toHaveBeenCalledTimes(1);
    visible = true;
    attention();
    await vi.advanceTimersByTimeAsync(0);
    expect(check).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(onOutcome).toHaveBeenCalledWith('ended');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(check).toHaveBeenCalledTimes(3);
    stop();
  });
});

describe('sign-out', () => {
  function deps(left: number) {
    const order: string[] = [];
    return {
      order,
      deps: {
        auth: { signOut: vi.fn(async (everywhere: boolean) => void order.push(`service ${everywhere}`)) },
        sync: {
          flushBeforeSignOut: vi.fn(async () => {
            order.push('flush');
            return left;
          }),
          signOut: vi.fn(async () => void order.push('clear')),
        },
        go: vi.fn((url: string) => void order.push(`go ${url}`)),
      },
    };
  }

  it.each([
    [1, 'No connection: 1 change has not been sent. You can sign out once they reach the server.'],
    [3, 'No connection: 3 changes have not been sent. You can sign out once they reach the server.'],
  ])('is refused with %d unsent changes', async (left, text) => {
    const { deps: d, order } = deps(left);
    expect(await signOut(d)).toBe(text);
    expect(order).toEqual(['flush']);
  });

  it('tells the service, empties the database, then reloads the login page', async () => {
    const { deps: d, order } = deps(0);
    expect(await signOut(d, { everywhere: true })).toBeNull();
    expect(order).toEqual(['flush', 'service true', 'clear', 'go /login']);
  });

  it('discards unsent changes when asked, with the reason', async () => {
    const { deps: d, order } = deps(5);
    expect(await signOut(d, { discard: true, reason: 'revoked' })).toBeNull();
    expect(order).toEqual(['service false', 'clear', 'go /login?error=revoked']);
  });

  it('runs the step that ends the account first, and stays signed in when it fails', async () => {
    const { deps: d, order } = deps(0);
    const refused = new Error('refused');
    await expect(signOut(d, { discard: true, before: async () => Promise.reject(refused) })).rejects.toBe(refused);
    expect(order).toEqual([]);
    expect(await signOut(d, { discard: true, reason: 'deleted', before: async () => void order.push('delete') })).toBeNull();
    expect(order).toEqual(['delete', 'service false', 'clear', 'go /login?error=deleted']);
  });
});
