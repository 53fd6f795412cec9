import { describe, expect, it } from 'vitest';
import { createServiceClient } from './api';
import {
  checkSignIn,
  checkSignUp,
  createAuthApi,
  loginErrorText,
  oauthReturn,
  pkcePair,
  safeNext,
  storePending,
  OAUTH_PENDING_KEY,
} from './auth';
import { fakeFetch, type Answer } from './fakeFetch';

function memoryStorage(entries: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(entries));
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    key: (i) => [...map.keys()][i] ?? null,
    getItem: (k) => map.get(k) ?? null,
    setItem: (k, v) => void map.set(k, String(v)),
    removeItem: (k) => void map.delete(k),
  };
}

function api(...answers: Answer[]) {
  const { fetch, calls } = fakeFetch(...answers);
  return { auth: createAuthApi(createServiceClient('account', { fetch, language: () => 'en' })), calls };
}

describe('redirect targets', () => {
  it.each([
    ['/notes/1?x=2#top', '/notes/1?x=2#top'],
    ['/', '/'],
    ['/a/../settings', '/settings'],
    [null, '/home'],
    ['', '/home'],
    ['notes', '/home'],
    ['//evil.example/x', '/home'],
    ['/\\evil.example', '/home'],
    ['/notes 1', '/home'],
    ['/notes\t1', '/home'],
    ['/notes\u0085', '/home'],
    ['/x\u0000', '/home'],
    ['https://evil.example/', '/home'],
    ['/' + 'a'.repeat(2047), '/' + 'a'.repeat(2047)],
    ['/' + 'a'.repeat(2999), '/home'],
  ])('%j leads to %j', (next, expected) => {
    expect(safeNext(next)).toBe(expected);
  });
});

describe('form rules', () => {
  it.each([
    ['a@b.c', 'x', {}],
    ['  a@b.c ', 'x', {}],
    ['a@b', 'x', { email: 'This address looks like it has a typo' }],
    ['a b@c.d', 'x', { email: 'This address looks like it has a typo' }],
    ['a@b.c', '', { password: 'Enter your password' }],
  ])('sign-in with %j / %j', (email, password, errors) => {
    expect(checkSignIn(email, password)).toEqual(errors);
  });

  it('asks sign-up for 8 characters (not UTF-16 units) and a name', () => {
    expect(checkSignUp('a@b.c', '1234567', ' ')).toEqual({
      password: 'At least 8 characters',
      name: 'What should we call you?',
    });
    expect(checkSignUp('a@b.c', '😀😀😀😀', 'Ann')).toEqual({ password: 'At least 8 characters' });
    expect(checkSignUp('a@b.c', '12345678', 'Ann')).toEqual({});
  });
});

describe('sign-in calls', () => {
  it('marks the bodies as native and reads the second-factor challenge', async () => {
    const { auth, calls } = api({ status: 200, body: '{"status":"mfa_required","challenge":"ch"}' });
    expect(await auth.signIn(' a@b.c ', 'pw')).toEqual({ kind: 'mfa_required', challenge: 'ch' });
    expect(JSON.parse(calls[0]!.init.body as string)).toEqual({ email: 'a@b.c', password: 'pw', native: true });
  });

  it('sends the code with "remember"', async () => {
    const { auth, calls } = api({ status: 200, body: '{"status":"signed_in","next":"/notes"}' });
    expect(await auth.verifyCode('ch', ' 123456 ', true)).toEqual({ kind: 'signed_in', next: '/notes' });
    expect(JSON.parse(calls[0]!.init.body as string)).toEqual({
      challenge: 'ch',
      code: '123456',
      remember: true,
      native: true,
    });
  });

  it('keeps only the known providers and treats a failure as none', async () => {
    expect(await api({ status: 200, body: '{"providers":["github","apple","google"]}' }).auth.providers()).toEqual([
      'google',
      'apple',
    ]);
    expect(await api({ status: 500 }).auth.providers()).toEqual([]);
  });

  it.each([
    ['{"status":"signed_in"}', { kind: 'signed_in', next: '/' }],
    ['{"status":"signed_in","next":"/notes"}', { kind: 'signed_in', next: '/notes' }],
    ['{"status":"linked"}', { kind: 'linked', next: '/settings/account' }],
    ['{"status":"mfa_required","challenge":"c"}', { kind: 'mfa_required', challenge: 'c' }],
  ])('reads the exchange answer %s', async (body, expected) => {
    expect(await api({ status: 200, body }).auth.oauthExchange('code', 'verifier')).toEqual(expected);
  });

  it.each([
    ['https://idp.example/authorize?x=1', 'https://idp.example/authorize?x=1'],
    ['javascript:alert(1)', null],
    ['data:text/html,hi', null],
    ['', null],
  ])('follows only a web address from oauth-start: %s', async (url, expected) => {
    const { auth, calls } = api({ status: 200, body: JSON.stringify({ url }) });
    const result = auth.oauthStart('google', 'c'.repeat(43), 'sign-in', '/notes');
    if (expected) await expect(result).resolves.toBe(expected);
    else await expect(result).rejects.toMatchObject({ code: 'oauth' });
    expect(JSON.parse(calls[0]!.init.body as string)).toEqual({
      provider: 'google',
      client: 'desktop',
      challenge: 'c'.repeat(43),
      intent: 'sign-in',
      next: '/notes',
    });
  });

  it('signs out even when the service fails, after the hook', async () => {
    const order: string[] = [];
    const { fetch } = fakeFetch(new TypeError('Failed to fetch'));
    const auth = createAuthApi(createServiceClient('account', { fetch }), {
      beforeSignOut: () => order.push('hook'),
    });
    await expect(auth.signOut(true)).resolves.toBeUndefined();
    expect(order).toEqual(['hook']);
  });
});

describe('external sign-in', () => {
  it('derives the challenge as the URL-safe SHA-256 of the verifier', async () => {
    // The verifier and challenge of RFC 7636, appendix B.
    const bytes = [
      116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77, 105, 214,
      191, 240, 91, 88, 5, 88, 83, 132, 141, 121,
    ];
    const pair = await pkcePair((b) => {
      b.set(bytes);
      return b;
    });
    expect(pair).toEqual({
      verifier: 'dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk',
      challenge: 'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM',
    });
  });

  const pending = { verifier: 'v', intent: 'sign-in' as const, next: '/notes' };

  it.each([
    ['?oauth=c1', pending, { kind: 'exchange', code: 'c1', verifier: 'v', next: '/notes', intent: 'sign-in' }],
    ['?oauth=c1', null, { kind: 'no-pending' }],
    ['?error=oauth_taken', pending, { kind: 'error', code: 'oauth_taken' }],
    ['?error=oauth', { ...pending, intent: 'link' as const }, { kind: 'link-error', code: 'oauth' }],
    ['?error=expired', pending, { kind: 'none' }],
    ['', pending, { kind: 'none' }],
  ])('the return %s', (search, stored, expected) => {
    const storage = memoryStorage();
    if (stored) storePending(storage, stored);
    expect(oauthReturn(new URLSearchParams(search), storage)).toEqual(expected);
    // The pending record is used once, and only by a return.
    expect(storage.getItem(OAUTH_PENDING_KEY) === null).toBe(expected.kind !== 'none' || !stored);
  });

  it('reads a damaged pending record as none', () => {
    const storage = memoryStorage({ [OAUTH_PENDING_KEY]: '{"verifier":' });
    expect(oauthReturn(new URLSearchParams('?oauth=c'), storage)).toEqual({ kind: 'no-pending' });
  });

  it.each([
    ['revoked', /^This device was removed/],
    ['oauth_something_new', /^Signing in with the external service failed/],
    ['toString', null],
    ['whatever', null],
  ])('the login error %s', (code, text) => {
    const shown = loginErrorText(code);
    if (text === null) expect(shown).toBeNull();
    else expect(shown).toMatch(text);
  });
});
