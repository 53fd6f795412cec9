import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sha256Base64Url } from '../src/secrets.js';
import { currentStep, totpCode } from '../src/totp.js';
import { Client, signUp, startTestService, uniqueEmail, type TestService } from './helpers.js';

let svc: TestService;
beforeAll(async () => {
  svc = await startTestService();
});
afterAll(() => svc.stop());

function lastMail(to: string) {
  const mails = svc.app.outbox.read().filter((m) => m.to === to);
  return mails[mails.length - 1];
}

describe('sign-up, sign-in, session, sign-out', () => {
  it('gives the shell a token in the body and a browser only cookies', async () => {
    const ann = await signUp(svc, 'Ann');
    expect(ann.client.token).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect((await ann.client.call('GET', '/auth/session')).body).toEqual({ user: ann.user });

    const browser = await fetch(svc.notesUrl + '/auth/sign-in', {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email: ann.email, password: ann.password }),
    });
    const body = (await browser.json()) as Record<string, unknown>;
    expect(body.status).toBe('signed_in');
    expect(body.token).toBeUndefined();
    const cookie = browser.headers.get('set-cookie') ?? '';
    expect(cookie).toMatch(/fq_session=[^;]+; Path=\/; HttpOnly; SameSite=Lax/);
    const viaCookie = await fetch(svc.notesUrl + '/auth/session', { headers: { cookie: cookie.split(';')[0] } });
    expect(((await viaCookie.json()) as { user: { id: string } }).user.id).toBe(ann.user.id);

    // Only hashes are stored.
    const stored = svc.app.db.prepare('SELECT token_hash FROM sessions').all() as { token_hash: string }[];
    expect(stored.some((s) => s.token_hash === ann.client.token)).toBe(false);
  });

  it('answers failures with an error object in the caller’s language', async () => {
    const ann = await signUp(svc, 'Ann');
    const cases: { lang: string; body: unknown; path: string; status: number; error: string; message: string }[] = [
      { lang: 'en', path: '/auth/sign-in', body: { email: ann.email, password: 'wrong-password' }, status: 401, error: 'invalid_credentials', message: 'Wrong email or password' },
      { lang: 'ru', path: '/auth/sign-in', body: { email: ann.email, password: 'wrong-password' }, status: 401, error: 'invalid_credentials', message: 'Неверный адрес или пароль' },
      { lang: 'ru-RU,en', path: '/auth/sign-in', body: { email: 'nobody@example.test', password: 'x' }, status: 401, error: 'invalid_credentials', message: 'Неверный адрес или пароль' },
      { lang: 'en', path: '/auth/sign-up', body: { email: ann.email, password: 'long enough', name: 'A' }, status: 409, error: 'email_taken', message: 'An account with this email already exists' },
      { lang: 'en', path: '/auth/sign-up', body: { email: 'no-at-sign', password: 'long enough', name: 'A' }, status: 400, error: 'invalid_email', message: 'This address looks like it has a typo' },
      { lang: 'ru', path: '/auth/sign-up', body: { email: uniqueEmail(), password: 'short', name: 'A' }, status: 400, error: 'weak_password', message: 'Не меньше 8 символов' },
    ];
    for (const c of cases) {
      const a = await new Client(svc.notesUrl, c.lang).call('POST', c.path, c.body);
      expect({ status: a.status, body: a.body }, JSON.stringify(c)).toEqual({ status: c.status, body: { error: c.error, message: c.message } });
    }
  });

  it('ends one session, or all of them everywhere', async () => {
    const ann = await signUp(svc, 'Ann');
    const second = new Client(svc.notesUrl);
    await second.signIn(ann.email, ann.password);
    const third = new Client(svc.notesUrl);
    await third.signIn(ann.email, ann.password);

    expect((await ann.client.call('POST', '/auth/sign-out', {})).status).toBe(200);
    expect((await ann.client.call('GET', '/auth/session')).body).toEqual({ user: null });
    expect((await second.call('GET', '/auth/session')).body.user).not.toBeNull();

    await second.call('POST', '/auth/sign-out', { everywhere: true });
    expect((await third.call('GET', '/auth/session')).body).toEqual({ user: null });
    expect((await third.call('GET', '/api/devices')).status).toBe(401);
  });

  it('lets an account wait for its e-mail confirmation when the setting asks', async () => {
    const other = await startTestService({ confirmEmail: true });
    try {
      const c = new Client(other.notesUrl);
      const email = uniqueEmail();
      const up = await c.call('POST', '/auth/sign-up', { email, password: 'long enough', name: 'Cat', native: true });
      expect(up.body).toEqual({ status: 'confirmation_sent' });
      expect((await c.signIn(email, 'long enough')).body.error).toBe('email_not_confirmed');
      const mail = other.app.outbox.read().find((m) => m.to === email)!;
      const token = new URL(mail.link!).searchParams.get('token');
      const confirmed = await c.call('POST', '/auth/sign-in', { confirm_token: token, native: true });
      expect(confirmed.body.status).toBe('signed_in');
      expect((await new Client(other.notesUrl).signIn(email, 'long enough')).body.status).toBe('signed_in');
    } finally {
      await other.stop();
    }
  });
});

describe('password reset', () => {
  it('mails a one-time link that signs in and allows a new password', async () => {
    const ann = await signUp(svc, 'Ann');
    const anon = new Client(svc.notesUrl);
    expect((await anon.call('POST', '/auth/reset', { email: ann.email })).status).toBe(200);
    expect((await anon.call('POST', '/auth/reset', { email: 'nobody@example.test' })).status).toBe(200);
    const mail = lastMail(ann.email);
    expect(mail.kind).toBe('reset');
    const link = new URL(mail.link!);
    expect(link.pathname).toBe('/auth/recover');

    const page = await fetch(svc.notesUrl + link.pathname + link.search);
    expect(await page.text()).toContain('/reset-password');
    const hostile = await fetch(`${svc.notesUrl}/auth/recover?kind=reset&token=${encodeURIComponent('</script><script>alert(1)//')}`);
    expect(await hostile.text()).not.toContain('alert(1)');

    const app = new Client(svc.notesUrl);
    const signed = await app.call('POST', '/auth/sign-in', { reset_token: link.searchParams.get('token'), native: true });
    app.capture(signed);
    expect(signed.body.status).toBe('signed_in');
    expect((await app.call('POST', '/auth/update-password', { password: 'short' })).status).toBe(400);
    expect((await app.call('POST', '/auth/update-password', { password: 'a brand new password' })).status).toBe(200);
    expect((await new Client(svc.notesUrl).signIn(ann.email, ann.password)).status).toBe(401);
    expect((await new Client(svc.notesUrl).signIn(ann.email, 'a brand new password')).status).toBe(200);

    const reused = await new Client(svc.notesUrl).call('POST', '/auth/sign-in', { reset_token: link.searchParams.get('token'), native: true });
    expect(reused.status).toBe(400);
    expect(reused.body.error).toBe('link');
    expect((await new Client(svc.notesUrl).call('POST', '/auth/update-password', { password: 'whatever123' })).status).toBe(401);
  });
});

describe('second factor', () => {
  it('turns on, asks for a code at sign-in, trusts a remembered device and uses recovery codes once', async () => {
    const ann = await signUp(svc, 'Ann');
    expect((await ann.client.call('GET', '/auth/totp')).body).toEqual({ available: true, enabled: false, recoveryLeft: 0 });
    const setup = await ann.client.call<{ secret: string; qr: { size: number; path: string } }>('POST', '/auth/totp-setup', {});
    expect(setup.status).toBe(200);
    expect(setup.body.qr.size).toBeGreaterThan(20);
    expect(setup.body.qr.path).toMatch(/^M\d+ \d+h1v1h-1z/);
    const secret = setup.body.secret;
    expect((await ann.client.call('POST', '/auth/totp-enable', { code: '000000' })).body.error).toBe('invalid_code');
    const enabled = await ann.client.call<{ codes: string[] }>('POST', '/auth/totp-enable', { code: totpCode(secret, currentStep()) });
    expect(enabled.body.codes).toHaveLength(10);
    for (const c of enabled.body.codes) expect(c).toMatch(/^[a-z2-9]{5}-[a-z2-9]{5}$/);
    expect((await ann.client.call('GET', '/auth/totp')).body).toEqual({ available: true, enabled: true, recoveryLeft: 10 });

    // Password step, then the code; "remember" hands out a trust value.
    const dev = new Client(svc.notesUrl);
    const first = await dev.signIn(ann.email, ann.password);
    expect(first.body.status).toBe('mfa_required');
    expect(dev.token).toBeUndefined();
    const challenge = first.body.challenge as string;
    expect((await dev.call('POST', '/auth/sign-in', { challenge, code: '123456', native: true })).body.error).toBe('invalid_code');
    // The code just used for enabling cannot be replayed; the next step's code works.
    const code = totpCode(secret, currentStep() + 1);
    const second = await dev.call('POST', '/auth/sign-in', { challenge, code, remember: true, native: true });
    expect(second.body.status).toBe('signed_in');
    dev.capture(second);
    expect(dev.trust).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect((await dev.call('POST', '/auth/sign-in', { challenge, code, native: true })).body.error).toBe('mfa_expired');

    // The trusted device skips the code; another one does not.
    expect((await dev.signIn(ann.email, ann.password)).body.status).toBe('signed_in');
    expect((await new Client(svc.notesUrl).signIn(ann.email, ann.password)).body.status).toBe('mfa_required');

    // A recovery code works once, in any case and without the hyphen.
    const rc = enabled.body.codes[0];
    const other = new Client(svc.notesUrl);
    const c1 = (await other.signIn(ann.email, ann.password)).body.challenge;
    expect((await other.call('POST', '/auth/sign-in', { challenge: c1, code: rc.toUpperCase().replace('-', ''), native: true })).body.status).toBe('signed_in');
    const c2 = (await new Client(svc.notesUrl).signIn(ann.email, ann.password)).body.challenge;
    expect((await other.call('POST', '/auth/sign-in', { challenge: c2, code: rc, native: true })).body.error).toBe('invalid_code');

    // New codes replace the old ones; turning it off needs proof.
    const fresh = await ann.client.call<{ codes: string[] }>('POST', '/auth/totp-codes', { password: ann.password });
    expect(fresh.body.codes).toHaveLength(10);
    expect((await ann.client.call('POST', '/auth/totp-disable', { code: enabled.body.codes[1] })).body.error).toBe('invalid_code');
    expect((await ann.client.call('POST', '/auth/totp-disable', { password: 'not it at all' })).body.error).toBe('invalid_password');
    expect((await ann.client.call('POST', '/auth/totp-disable', { code: fresh.body.codes[0] })).status).toBe(200);
    expect((await new Client(svc.notesUrl).signIn(ann.email, ann.password)).body.status).toBe('signed_in');
  });

  it('gives up a challenge after too many wrong codes', async () => {
    const ann = await signUp(svc, 'Ann');
    const setup = await ann.client.call<{ secret: string }>('POST', '/auth/totp-setup', {});
    await ann.client.call('POST', '/auth/totp-enable', { code: totpCode(setup.body.secret, currentStep()) });
    const c = new Client(svc.notesUrl);
    const challenge = (await c.signIn(ann.email, ann.password)).body.challenge;
    for (let i = 0; i < 5; i++) await c.call('POST', '/auth/sign-in', { challenge, code: '000000', native: true });
    const right = totpCode(setup.body.secret, currentStep() + 1);
    expect((await c.call('POST', '/auth/sign-in', { challenge, code: right, native: true })).body.error).toBe('mfa_expired');
  });
});

describe('external sign-in for the desktop', () => {
  async function runProvider(email: string, verified: boolean, opts: { intent?: string; client?: Client } = {}) {
    const verifier = 'v'.repeat(43);
    const c = opts.client ?? new Client(svc.notesUrl);
    const start = await c.call<{ url: string }>('POST', '/auth/oauth-start', {
      provider: 'google', client: 'desktop', challenge: sha256Base64Url(verifier), intent: opts.intent ?? 'sign-in', next: '/notes',
    });
    expect(start.status).toBe(200);
    const url = new URL(start.body.url);
    expect(url.origin).toBe(svc.notesUrl);
    const page = await fetch(start.body.url);
    expect(page.status).toBe(200);
    const form = new URLSearchParams({ flow: url.searchParams.get('flow')!, email, action: 'allow', ...(verified ? { verified: '1' } : {}) });
    const back = await fetch(svc.notesUrl + '/auth/dev-idp', { method: 'POST', body: form, redirect: 'manual' });
    expect(back.status).toBe(302);
    const location = back.headers.get('location')!;
    expect(location).toMatch(/^fernquill:\/\/auth\/callback\?code=[A-Za-z0-9_-]{20,128}$/);
    return { c, code: new URL(location).searchParams.get('code')!, verifier };
  }

  it('checks the verifier and signs in, creating the account when new', async () => {
    const email = uniqueEmail('ext');
    const bad = await runProvider(email, true);
    expect((await bad.c.call('POST', '/auth/oauth-exchange', { code: bad.code, verifier: 'w'.repeat(43), native: true })).body.error).toBe('oauth');
    // The code is spent even by a failed exchange.
    expect((await bad.c.call('POST', '/auth/oauth-exchange', { code: bad.code, verifier: bad.verifier, native: true })).status).toBe(400);

    const ok = await runProvider(email, true);
    const ex = await ok.c.call('POST', '/auth/oauth-exchange', { code: ok.code, verifier: ok.verifier, native: true });
    expect(ex.body).toMatchObject({ status: 'signed_in', next: '/notes' });
    expect(typeof ex.body.token).toBe('string');
    ok.c.capture(ex);
    const ids = await ok.c.call('GET', '/auth/identities');
    expect(ids.body).toMatchObject({ hasPassword: false, identities: [{ provider: 'google', email }] });
    expect((await ok.c.call('POST', '/auth/oauth-unlink', { provider: 'google' })).body.error).toBe('last_method');
  });

  it('refuses an unconfirmed address of an existing account, links on request and refuses a taken identity', async () => {
    const ann = await signUp(svc, 'Ann');
    const r = await runProvider(ann.email, false);
    expect((await r.c.call('POST', '/auth/oauth-exchange', { code: r.code, verifier: r.verifier, native: true })).body.error).toBe('oauth_unverified');

    const linkEmail = uniqueEmail('link');
    const l = await runProvider(linkEmail, true, { intent: 'link', client: ann.client });
    expect((await ann.client.call('POST', '/auth/oauth-exchange', { code: l.code, verifier: l.verifier, native: true })).body).toMatchObject({ status: 'linked' });

    const bob = await signUp(svc, 'Bob');
    const t = await runProvider(linkEmail, true, { intent: 'link', client: bob.client });
    expect((await bob.client.call('POST', '/auth/oauth-exchange', { code: t.code, verifier: t.verifier, native: true })).body.error).toBe('oauth_taken');
    expect((await ann.client.call('POST', '/auth/oauth-unlink', { provider: 'google' })).status).toBe(200);
  });

  it('sends a cancelled sign-in back to the app with an error', async () => {
    const c = new Client(svc.notesUrl);
    const start = await c.call<{ url: string }>('POST', '/auth/oauth-start', {
      provider: 'apple', client: 'desktop', challenge: sha256Base64Url('x'.repeat(43)), intent: 'sign-in',
    });
    const flow = new URL(start.body.url).searchParams.get('flow')!;
    const back = await fetch(svc.notesUrl + '/auth/dev-idp', { method: 'POST', body: new URLSearchParams({ flow, action: 'deny' }), redirect: 'manual' });
    expect(back.headers.get('location')).toBe('fernquill://auth/callback?error=oauth');
    expect((await c.call('GET', '/auth/providers')).body).toEqual({ providers: ['google', 'apple'] });
  });
});
