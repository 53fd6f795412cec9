import type { ServerResponse } from 'node:http';
import QRCode from 'qrcode';
import { TRUST_COOKIE, cookies, presentedToken, publicUser, type Auth, type User } from './accounts.js';
import type { App } from './app.js';
import { HttpError, nowIso, nowSeconds, readBody, readJson, str, type Ctx, type JsonObject, type Router } from './http.js';
import { accountKey, type FailureLimiter } from './limits.js';
import {
  decoyPasswordHash, hashPassword, randomToken, safeEqual, sha256Base64Url, tokenHash, verifyPassword,
} from './secrets.js';
import { matchTotp, newRecoveryCode, newTotpSecret, normalizeRecoveryCode, otpauthUri } from './totp.js';

const MFA_CHALLENGE_SECONDS = 300;
const MFA_MAX_ATTEMPTS = 5;
const TRUST_SECONDS = 30 * 24 * 3600;
const MAIL_LINK_SECONDS = 3600;
const OAUTH_FLOW_SECONDS = 600;
const OAUTH_CODE_SECONDS = 300;
/** A session that signed in this recently may set up two-step sign-in without the password again. */
const RECENT_AUTH_SECONDS = 600;
const RECOVERY_CODE_COUNT = 10;
export const PROVIDERS = ['google', 'apple'] as const;
const EMAIL_RE = /^\S+@\S+\.\S+$/;

export function requireAuth(app: App, ctx: Ctx): Auth {
  const auth = app.accounts.authenticate(ctx.req);
  if (!auth) throw new HttpError(401, 'unauthorized');
  return auth;
}

/** Refuses an attempt while any of its keys is locked out, saying when to come back. */
function refuseWhileLocked(ctx: Ctx, ...locks: [FailureLimiter, string][]): void {
  const waitMs = Math.max(0, ...locks.map(([limiter, key]) => limiter.waitMs(key)));
  if (waitMs === 0) return;
  const seconds = Math.ceil(waitMs / 1000);
  ctx.res.setHeader('retry-after', String(seconds));
  throw new HttpError(429, 'too_many_attempts', { retry_after: seconds });
}

function clientAddress(ctx: Ctx): string {
  return ctx.req.socket.remoteAddress ?? 'unknown';
}

/**
 * A password check that counts against the account (and, at sign-in, the client address). The
 * failure is charged before the slow hash, so a burst of parallel guesses meets the lock-out as
 * soon as the free ones are used up; a right password takes the charge back.
 */
async function checkPassword(
  app: App, ctx: Ctx, email: string, password: string, hash: string | null | undefined, byAddress: boolean,
): Promise<boolean> {
  const { accounts, addresses } = app.limits;
  const account = accountKey(email);
  const address = clientAddress(ctx);
  if (byAddress) refuseWhileLocked(ctx, [accounts, account], [addresses, address]);
  else refuseWhileLocked(ctx, [accounts, account]);
  accounts.fail(account);
  if (byAddress) addresses.fail(address);
  const ok = await verifyPassword(password, hash ?? (await decoyPasswordHash()));
  if (ok && hash) {
    accounts.succeed(account);
    if (byAddress) addresses.forgive(address);
    return true;
  }
  return false;
}

function cookie(name: string, value: string, maxAge: number): string {
  return `${name}=${value}; Path=/; HttpOnly; SameSite=Lax; Max-Age=${maxAge}`;
}

/**
 * Ends a successful sign-in: the desktop shell ("native") takes the token (and trust value) out of
 * the body; a browser gets them as HttpOnly cookies instead and never sees them.
 */
function signedIn(
  app: App, ctx: Ctx, user: User, native: boolean, trust: string | undefined, extra: JsonObject = {},
): JsonObject {
  const token = app.accounts.startSession(user.id);
  const body: JsonObject = { status: 'signed_in', user: publicUser(user), ...extra };
  if (native) {
    body.token = token;
    if (trust !== undefined) body.trust = trust;
  } else {
    const set = [cookie('fq_session', token, 400 * 24 * 3600)];
    if (trust !== undefined) set.push(cookie(TRUST_COOKIE, trust, TRUST_SECONDS));
    ctx.res.setHeader('set-cookie', set);
  }
  return body;
}

function issueTrust(app: App, userId: string): string {
  const trust = randomToken();
  app.db.prepare('INSERT INTO mfa_trust (hash, user_id, expires_at) VALUES (?, ?, ?)').run(
    tokenHash(trust), userId, nowSeconds() + TRUST_SECONDS,
  );
  return trust;
}

function trusted(app: App, ctx: Ctx, userId: string): boolean {
  const header = ctx.req.headers['x-mfa-trust'];
  const value = (typeof header === 'string' ? header.trim() : '') || cookies(ctx.req).get(TRUST_COOKIE) || '';
  if (value === '') return false;
  const row = app.db
    .prepare<[string], { user_id: string; expires_at: number }>('SELECT user_id, expires_at FROM mfa_trust WHERE hash = ?')
    .get(tokenHash(value));
  return row !== undefined && row.user_id === userId && row.expires_at > nowSeconds();
}

/** Password or external sign-in passed: either a second factor is due, or the session starts. */
function afterFirstFactor(app: App, ctx: Ctx, user: User, native: boolean, extra: JsonObject = {}): JsonObject {
  if (user.totp_secret !== null && !trusted(app, ctx, user.id)) {
    const challenge = randomToken();
    app.db
      .prepare('INSERT INTO mfa_challenges (hash, user_id, expires_at, next) VALUES (?, ?, ?, ?)')
      .run(tokenHash(challenge), user.id, nowSeconds() + MFA_CHALLENGE_SECONDS, typeof extra.next === 'string' ? extra.next : null);
    return { status: 'mfa_required', challenge };
  }
  return signedIn(app, ctx, user, native, undefined, extra);
}

/**
 * A six-digit code from the authenticator or one unused recovery code. Wrong codes count against
 * the account across all its challenges and proofs.
 */
function checkSecondFactor(app: App, ctx: Ctx, user: User, code: string): boolean {
  const limiter = app.limits.secondFactor;
  refuseWhileLocked(ctx, [limiter, user.id]);
  if (matchSecondFactor(app, user, code)) {
    limiter.succeed(user.id);
    return true;
  }
  limiter.fail(user.id);
  return false;
}

function matchSecondFactor(app: App, user: User, code: string): boolean {
  if (user.totp_secret === null) return false;
  const step = matchTotp(user.totp_secret, code, user.totp_last_step);
  if (step !== null) {
    app.db.prepare('UPDATE users SET totp_last_step = ? WHERE id = ?').run(step, user.id);
    return true;
  }
  const recovery = normalizeRecoveryCode(code);
  if (recovery === null) return false;
  const used = app.db.prepare('DELETE FROM recovery_codes WHERE user_id = ? AND hash = ?').run(user.id, tokenHash(recovery));
  return used.changes === 1;
}

function newRecoveryCodes(app: App, userId: string): string[] {
  const codes = Array.from({ length: RECOVERY_CODE_COUNT }, newRecoveryCode);
  app.db.transaction(() => {
    app.db.prepare('DELETE FROM recovery_codes WHERE user_id = ?').run(userId);
    const ins = app.db.prepare('INSERT OR IGNORE INTO recovery_codes (user_id, hash) VALUES (?, ?)');
    for (const c of codes) ins.run(userId, tokenHash(normalizeRecoveryCode(c)!));
  })();
  return codes;
}

/** Proof for changing the second factor: a code (authenticator or recovery) or the password. */
async function checkProof(app: App, ctx: Ctx, user: User, body: JsonObject): Promise<void> {
  const code = str(body, 'code');
  if (code !== undefined) {
    if (!checkSecondFactor(app, ctx, user, code.trim())) throw new HttpError(400, 'invalid_code');
    return;
  }
  const password = str(body, 'password');
  if (password === undefined || !(await checkPassword(app, ctx, user.email, password, user.password_hash, false)))
    throw new HttpError(400, 'invalid_password');
}

function mailToken(app: App, userId: string, kind: 'reset' | 'confirm'): string {
  const token = randomToken();
  app.db.prepare('INSERT INTO mail_tokens (hash, user_id, kind, expires_at) VALUES (?, ?, ?, ?)').run(
    tokenHash(token), userId, kind, nowSeconds() + MAIL_LINK_SECONDS,
  );
  return token;
}

function takeMailToken(app: App, token: string, kind: 'reset' | 'confirm'): string | undefined {
  const hash = tokenHash(token);
  const row = app.db
    .prepare<[string], { user_id: string; kind: string; expires_at: number }>('SELECT * FROM mail_tokens WHERE hash = ?')
    .get(hash);
  if (!row || row.kind !== kind || row.expires_at <= nowSeconds()) return undefined;
  app.db.prepare('DELETE FROM mail_tokens WHERE hash = ?').run(hash);
  return row.user_id;
}

function mailLink(app: App, kind: 'reset' | 'confirm', token: string): string {
  return `${app.urls.app}/auth/recover?kind=${kind}&token=${encodeURIComponent(token)}`;
}

/**
 * The page a mail link opens. It runs where the link was opened (through the app's own origin, or
 * straight on the service): it trades the one-time token for a session through /auth/sign-in, so
 * that the desktop shell captures the session like any other sign-in, then goes on to the app.
 */
function recoverPage(kind: string, token: string): string {
  const next = kind === 'reset' ? '/reset-password' : '/';
  // Only the token alphabet gets into the page; everything is emitted as script-safe JSON.
  const clean = /^[A-Za-z0-9_-]{1,100}$/.test(token) ? token : '';
  const tokenField = kind === 'reset' ? 'reset_token' : 'confirm_token';
  const js = (v: unknown) => JSON.stringify(v).replace(/</g, '\\u003c');
  // Behind the app's shell the session goes to the shell ("native"); opened straight on the
  // service, it is a cookie and the page itself lets the person choose the new password.
  // With two-step sign-in on, the mail stands in for the password only: the code is still asked for.
  return `<!doctype html><html><head><meta charset="utf-8"><title>Fernquill</title>
<style>body{font:16px system-ui,sans-serif;max-width:28rem;margin:4rem auto;padding:0 1rem}
input,button{font:inherit;padding:.4rem;margin:.3rem 0}</style></head><body>
<p id="state">Signing you in…</p>
<form id="mfa" hidden><label>Sign-in code<br><input id="code" autocomplete="one-time-code" required></label>
<button>Continue</button></form>
<form id="pw" hidden><label>New password<br><input id="password" type="password" autocomplete="new-password" minlength="8" required></label>
<button>Save password</button></form>
<script>
var viaApp = location.protocol === 'fernquill:' || location.hostname === 'fernquill.localhost';
var state = document.getElementById('state');
function call(path, body) {
  return fetch(path, { method: 'POST', credentials: 'include',
    headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) })
    .then(function (r) { return r.json().catch(function () { return {}; }).then(function (j) { return { ok: r.ok, body: j }; }); });
}
function fail() { location.replace('/login?error=link'); }
function signedIn() {
  if (viaApp) { location.replace(${js(next)}); return; }
  if (${js(kind)} !== 'reset') {
    state.textContent = 'Your address is confirmed. Sign in in the app.';
    call('/auth/sign-out', {});
    return;
  }
  var form = document.getElementById('pw');
  state.textContent = 'Choose a new password.';
  form.hidden = false;
  form.onsubmit = function (e) {
    e.preventDefault();
    call('/auth/update-password', { password: document.getElementById('password').value }).then(function (a) {
      if (!a.ok) { state.textContent = a.body.message || 'Something went wrong'; return; }
      form.hidden = true;
      state.textContent = 'Your password is changed. Sign in with it in the app.';
      call('/auth/sign-out', {});
    });
  };
}
function firstAnswer(a) {
  if (!a.ok) { fail(); return; }
  if (a.body.status !== 'mfa_required') { signedIn(); return; }
  var form = document.getElementById('mfa');
  state.textContent = 'Enter the code from your authenticator app or a recovery code.';
  form.hidden = false;
  form.onsubmit = function (e) {
    e.preventDefault();
    call('/auth/sign-in', { challenge: a.body.challenge, code: document.getElementById('code').value, native: viaApp }).then(function (b) {
      if (b.ok) { form.hidden = true; signedIn(); }
      else if (b.body.error === 'invalid_code') state.textContent = 'The code is not valid.';
      else fail();
    });
  };
}
var first = {};
first[${js(tokenField)}] = ${js(clean)};
first.native = viaApp;
call('/auth/sign-in', first).then(firstAnswer, fail);
</script></body></html>`;
}

function sendHtml(res: ServerResponse, status: number, html: string): void {
  res.writeHead(status, {
    'content-type': 'text/html; charset=utf-8',
    'cache-control': 'no-store',
    'referrer-policy': 'no-referrer',
  });
  res.end(html);
}

function escapeHtml(s: string): string {
  return s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

/** The development identity provider's consent page: any address may sign in, for local runs only. */
function idpPage(flow: string, provider: string): string {
  return `<!doctype html><html><head><meta charset="utf-8"><title>Development sign-in</title>
<style>body{font:16px system-ui,sans-serif;max-width:28rem;margin:4rem auto;padding:0 1rem}
input,button{font:inherit;padding:.4rem;margin:.3rem 0}</style></head><body>
<h1>Development sign-in (${escapeHtml(provider)})</h1>
<p>This page stands in for an external sign-in service on the local reference server.</p>
<form method="post" action="/auth/dev-idp">
<input type="hidden" name="flow" value="${escapeHtml(flow)}">
<label>Email<br><input name="email" type="email" required autofocus size="32"></label><br>
<label><input type="checkbox" name="verified" value="1" checked> The service confirms this address</label><br>
<button name="action" value="allow">Continue</button> <button name="action" value="deny" formnovalidate>Cancel</button>
</form></body></html>`;
}

export function authRoutes(router: Router, app: App): void {
  const { accounts, db } = app;

  router.add('GET', /^\/auth\/session$/, (ctx) => {
    const auth = accounts.authenticate(ctx.req);
    const deviceId = ctx.url.searchParams.get('device');
    if (deviceId !== null) {
      const device = db
        .prepare<[string], { user_id: string; revoked_at: string | null }>('SELECT user_id, revoked_at FROM devices WHERE id = ?')
        .get(deviceId);
      const session = accounts.sessionOf(presentedToken(ctx.req));
      const sameUser = device !== undefined && session !== undefined && device.user_id === session.user_id;
      if (sameUser && device.revoked_at !== null) return { user: null, device: 'revoked' };
      if (auth && sameUser) db.prepare('UPDATE devices SET last_seen_at = ? WHERE id = ?').run(nowIso(), deviceId);
    }
    return { user: auth ? publicUser(auth.user) : null };
  });

  router.add('POST', /^\/auth\/sign-up$/, async (ctx) => {
    const body = await readJson(ctx);
    const email = (str(body, 'email') ?? '').trim();
    const password = str(body, 'password') ?? '';
    const name = (str(body, 'name') ?? '').trim();
    if (!EMAIL_RE.test(email) || email.length > 320) throw new HttpError(400, 'invalid_email');
    if ([...password].length < 8) throw new HttpError(400, 'weak_password');
    if (name === '') throw new HttpError(400, 'name_required');
    if (accounts.userByEmail(email)) throw new HttpError(409, 'email_taken');
    const passwordHash = await hashPassword(password);
    // Hashing yields the event loop: the same address may have been taken meanwhile.
    if (accounts.userByEmail(email)) throw new HttpError(409, 'email_taken');
    const user = accounts.createUser({ email, name: name.slice(0, 200), passwordHash, confirmed: !app.config.confirmEmail });
    if (app.config.confirmEmail) {
      const link = mailLink(app, 'confirm', mailToken(app, user.id, 'confirm'));
      app.outbox.send({
        kind: 'confirm', to: user.email, subject: 'Confirm your Fernquill account', link,
        text: `Open this link to confirm your address and sign in:\n${link}\n`,
      });
      return { status: 'confirmation_sent' };
    }
    return signedIn(app, ctx, user, body.native === true, undefined);
  });

  router.add('POST', /^\/auth\/sign-in$/, async (ctx) => {
    const body = await readJson(ctx);
    const native = body.native === true;

    // Second step: the challenge from the first answer plus a code.
    const challenge = str(body, 'challenge');
    if (challenge !== undefined) {
      const hash = tokenHash(challenge);
      const row = db
        .prepare<[string], { user_id: string; expires_at: number; attempts: number; next: string | null }>(
          'SELECT user_id, expires_at, attempts, next FROM mfa_challenges WHERE hash = ?',
        )
        .get(hash);
      if (!row || row.expires_at <= nowSeconds() || row.attempts >= MFA_MAX_ATTEMPTS) {
        if (row) db.prepare('DELETE FROM mfa_challenges WHERE hash = ?').run(hash);
        throw new HttpError(401, 'mfa_expired');
      }
      const user = accounts.userById(row.user_id);
      if (!user) throw new HttpError(401, 'mfa_expired');
      if (!checkSecondFactor(app, ctx, user, (str(body, 'code') ?? '').trim())) {
        db.prepare('UPDATE mfa_challenges SET attempts = attempts + 1 WHERE hash = ?').run(hash);
        throw new HttpError(401, 'invalid_code');
      }
      db.prepare('DELETE FROM mfa_challenges WHERE hash = ?').run(hash);
      const trust = body.remember === true ? issueTrust(app, user.id) : undefined;
      return signedIn(app, ctx, user, native, trust, row.next !== null ? { next: row.next } : {});
    }

    // One-time tokens from mail links (see recoverPage).
    for (const kind of ['reset', 'confirm'] as const) {
      const token = str(body, `${kind}_token`);
      if (token === undefined) continue;
      const userId = takeMailToken(app, token, kind);
      const user = userId !== undefined ? accounts.userById(userId) : undefined;
      if (!user) throw new HttpError(400, 'link');
      if (kind === 'confirm') db.prepare('UPDATE users SET email_confirmed = 1 WHERE id = ?').run(user.id);
      // The mail proved control of the address; a second factor still applies.
      return afterFirstFactor(app, ctx, { ...user, email_confirmed: 1 }, native);
    }

    const email = str(body, 'email') ?? '';
    const password = str(body, 'password') ?? '';
    const user = accounts.userByEmail(email);
    const ok = await checkPassword(app, ctx, email, password, user?.password_hash, true);
    if (!user || !ok) throw new HttpError(401, 'invalid_credentials');
    if (user.email_confirmed !== 1) throw new HttpError(403, 'email_not_confirmed');
    return afterFirstFactor(app, ctx, user, native);
  });

  router.add('POST', /^\/auth\/sign-out$/, async (ctx) => {
    const body = await readJson(ctx).catch(() => ({}) as JsonObject);
    const auth = accounts.authenticate(ctx.req);
    if (auth) {
      if (body.everywhere === true) accounts.endAllSessions(auth.user.id, 'signed_out_everywhere');
      else accounts.endSession(auth.session.id, 'signed_out');
    }
    ctx.res.setHeader('set-cookie', cookie('fq_session', '', 0));
    return {};
  });

  router.add('POST', /^\/auth\/reset$/, async (ctx) => {
    const body = await readJson(ctx);
    const email = str(body, 'email') ?? '';
    const user = accounts.userByEmail(email);
    // Same answer whether or not the account exists.
    if (user) {
      const link = mailLink(app, 'reset', mailToken(app, user.id, 'reset'));
      app.outbox.send({
        kind: 'reset', to: user.email, subject: 'Reset your Fernquill password', link,
        text: `Open this link within an hour to choose a new password:\n${link}\nIf you did not ask for this, ignore this mail.\n`,
      });
    }
    return {};
  });

  router.add('GET', /^\/auth\/recover$/, (ctx) => {
    const kind = ctx.url.searchParams.get('kind') === 'confirm' ? 'confirm' : 'reset';
    sendHtml(ctx.res, 200, recoverPage(kind, ctx.url.searchParams.get('token') ?? ''));
  });

  router.add('POST', /^\/auth\/update-password$/, async (ctx) => {
    const auth = requireAuth(app, ctx);
    const body = await readJson(ctx);
    const password = str(body, 'password') ?? '';
    if ([...password].length < 8) throw new HttpError(400, 'weak_password');
    db.prepare('UPDATE users SET password_hash = ? WHERE id = ?').run(await hashPassword(password), auth.user.id);
    return {};
  });

  // ---- second factor --------------------------------------------------------------------

  router.add('GET', /^\/auth\/totp$/, (ctx) => {
    const { user } = requireAuth(app, ctx);
    const left = db.prepare<[string], { n: number }>('SELECT count(*) AS n FROM recovery_codes WHERE user_id = ?').get(user.id)!.n;
    return { available: true, enabled: user.totp_secret !== null, recoveryLeft: user.totp_secret !== null ? left : 0 };
  });

  router.add('POST', /^\/auth\/totp-setup$/, async (ctx) => {
    const { user, session } = requireAuth(app, ctx);
    const body = await readJson(ctx);
    if (user.totp_secret !== null) throw new HttpError(409, 'totp_already_enabled');
    const recent = Date.parse(session.authenticated_at) > Date.now() - RECENT_AUTH_SECONDS * 1000;
    if (user.password_hash !== null && !recent) {
      const password = str(body, 'password');
      if (password === undefined) throw new HttpError(403, 'password_required');
      if (!(await checkPassword(app, ctx, user.email, password, user.password_hash, false)))
        throw new HttpError(400, 'invalid_password');
      accounts.markAuthenticated(session.id);
    }
    const secret = newTotpSecret();
    db.prepare('UPDATE users SET totp_pending = ? WHERE id = ?').run(secret, user.id);
    return { secret, qr: qrPath(otpauthUri(secret, user.email)), uri: otpauthUri(secret, user.email) };
  });

  router.add('POST', /^\/auth\/totp-enable$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    const body = await readJson(ctx);
    if (user.totp_secret !== null) throw new HttpError(409, 'totp_already_enabled');
    if (user.totp_pending === null) throw new HttpError(400, 'totp_not_set_up');
    const step = matchTotp(user.totp_pending, (str(body, 'code') ?? '').trim(), 0);
    if (step === null) throw new HttpError(400, 'invalid_code');
    db.prepare('UPDATE users SET totp_secret = totp_pending, totp_pending = NULL, totp_last_step = ? WHERE id = ?').run(step, user.id);
    return { codes: newRecoveryCodes(app, user.id) };
  });

  router.add('POST', /^\/auth\/totp-disable$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    const body = await readJson(ctx);
    if (user.totp_secret === null) throw new HttpError(400, 'totp_not_enabled');
    await checkProof(app, ctx, user, body);
    db.transaction(() => {
      db.prepare('UPDATE users SET totp_secret = NULL, totp_pending = NULL WHERE id = ?').run(user.id);
      db.prepare('DELETE FROM recovery_codes WHERE user_id = ?').run(user.id);
      db.prepare('DELETE FROM mfa_trust WHERE user_id = ?').run(user.id);
    })();
    return {};
  });

  router.add('POST', /^\/auth\/totp-codes$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    const body = await readJson(ctx);
    if (user.totp_secret === null) throw new HttpError(400, 'totp_not_enabled');
    await checkProof(app, ctx, user, body);
    return { codes: newRecoveryCodes(app, user.id) };
  });

  // ---- external sign-in -----------------------------------------------------------------

  router.add('GET', /^\/auth\/providers$/, () => ({ providers: [...PROVIDERS] }));

  router.add('POST', /^\/auth\/oauth-start$/, async (ctx) => {
    const body = await readJson(ctx);
    const provider = str(body, 'provider') ?? '';
    if (!(PROVIDERS as readonly string[]).includes(provider)) throw new HttpError(400, 'unknown_provider');
    const challenge = str(body, 'challenge') ?? '';
    if (!/^[A-Za-z0-9_-]{43}$/.test(challenge)) throw new HttpError(400, 'bad_request');
    const intent = str(body, 'intent') === 'link' ? 'link' : 'sign-in';
    const client = str(body, 'client') === 'desktop' ? 'desktop' : 'web';
    let userId: string | null = null;
    if (intent === 'link') userId = requireAuth(app, ctx).user.id;
    const next = str(body, 'next')?.slice(0, 2048);
    const flow = randomToken();
    db.prepare(
      'INSERT INTO oauth_flows (hash, provider, challenge, intent, next, user_id, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
    ).run(tokenHash(flow), `${provider}:${client}`, challenge, intent, next ?? null, userId, nowSeconds() + OAUTH_FLOW_SECONDS);
    return { url: `${app.urls.notes}/auth/dev-idp?flow=${encodeURIComponent(flow)}` };
  });

  router.add('GET', /^\/auth\/dev-idp$/, (ctx) => {
    const flow = ctx.url.searchParams.get('flow') ?? '';
    const row = db
      .prepare<[string], { provider: string; expires_at: number }>('SELECT provider, expires_at FROM oauth_flows WHERE hash = ?')
      .get(tokenHash(flow));
    if (!row || row.expires_at <= nowSeconds()) {
      sendHtml(ctx.res, 410, '<!doctype html><meta charset="utf-8"><p>This sign-in has expired. Start again in the app.</p>');
      return;
    }
    sendHtml(ctx.res, 200, idpPage(flow, row.provider.split(':')[0]));
  });

  router.add('POST', /^\/auth\/dev-idp$/, async (ctx) => {
    const form = new URLSearchParams((await readBody(ctx.req, 16384)).toString('utf8'));
    const flowHash = tokenHash(form.get('flow') ?? '');
    const flow = db
      .prepare<[string], { provider: string; challenge: string; intent: string; next: string | null; user_id: string | null; expires_at: number }>(
        'SELECT * FROM oauth_flows WHERE hash = ?',
      )
      .get(flowHash);
    if (!flow || flow.expires_at <= nowSeconds()) throw new HttpError(410, 'oauth');
    db.prepare('DELETE FROM oauth_flows WHERE hash = ?').run(flowHash);
    const [provider, client] = flow.provider.split(':');
    const back = (query: string) =>
      client === 'desktop' ? `fernquill://auth/callback?${query}` : `${app.urls.app}/login?${query.replace(/^code=/, 'oauth=')}`;
    const email = (form.get('email') ?? '').trim().toLowerCase();
    if (form.get('action') !== 'allow') return redirect(ctx, back('error=oauth'));
    if (!EMAIL_RE.test(email)) return redirect(ctx, back('error=oauth_email'));
    const code = randomToken();
    db.prepare(
      'INSERT INTO oauth_codes (hash, provider, subject, email, verified, challenge, intent, next, user_id, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
    ).run(
      tokenHash(code), provider, `dev:${email}`, email, form.get('verified') === '1' ? 1 : 0, flow.challenge, flow.intent,
      flow.next, flow.user_id, nowSeconds() + OAUTH_CODE_SECONDS,
    );
    return redirect(ctx, back(`code=${code}`));
  });

  router.add('POST', /^\/auth\/oauth-exchange$/, async (ctx) => {
    const body = await readJson(ctx);
    const hash = tokenHash(str(body, 'code') ?? '');
    const code = db
      .prepare<[string], { provider: string; subject: string; email: string; verified: number; challenge: string; intent: string; next: string | null; user_id: string | null; expires_at: number }>(
        'SELECT * FROM oauth_codes WHERE hash = ?',
      )
      .get(hash);
    if (!code || code.expires_at <= nowSeconds()) throw new HttpError(400, 'oauth');
    db.prepare('DELETE FROM oauth_codes WHERE hash = ?').run(hash);
    if (!safeEqual(sha256Base64Url(str(body, 'verifier') ?? ''), code.challenge)) throw new HttpError(400, 'oauth');
    const next = code.next ?? undefined;
    const identity = db
      .prepare<[string, string], { user_id: string }>('SELECT user_id FROM identities WHERE provider = ? AND subject = ?')
      .get(code.provider, code.subject);
    const link = (userId: string) =>
      db.prepare('INSERT INTO identities (provider, subject, user_id, email, created_at) VALUES (?, ?, ?, ?, ?)').run(
        code.provider, code.subject, userId, code.email, nowIso(),
      );

    if (code.intent === 'link') {
      const auth = requireAuth(app, ctx);
      if (auth.user.id !== code.user_id) throw new HttpError(400, 'oauth');
      if (identity && identity.user_id !== auth.user.id) throw new HttpError(409, 'oauth_taken');
      if (!identity) link(auth.user.id);
      return { status: 'linked', next: next ?? '/settings/account' };
    }

    let user = identity ? accounts.userById(identity.user_id) : undefined;
    if (!user) {
      const existing = accounts.userByEmail(code.email);
      if (existing) {
        if (code.verified !== 1) throw new HttpError(409, 'oauth_unverified');
        user = existing;
      } else {
        user = accounts.createUser({ email: code.email, name: code.email.split('@')[0], passwordHash: null, confirmed: true });
      }
      link(user.id);
    }
    return afterFirstFactor(app, ctx, user, body.native === true, next !== undefined ? { next } : {});
  });

  router.add('GET', /^\/auth\/identities$/, (ctx) => {
    const { user } = requireAuth(app, ctx);
    const identities = db
      .prepare<[string], { provider: string; email: string; createdAt: string }>(
        'SELECT provider, email, created_at AS createdAt FROM identities WHERE user_id = ? ORDER BY created_at',
      )
      .all(user.id);
    return { hasPassword: user.password_hash !== null, identities, providers: [...PROVIDERS] };
  });

  router.add('POST', /^\/auth\/oauth-unlink$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    const provider = str(await readJson(ctx), 'provider') ?? '';
    const count = db.prepare<[string], { n: number }>('SELECT count(*) AS n FROM identities WHERE user_id = ?').get(user.id)!.n;
    const mine = db.prepare<[string, string], { n: number }>('SELECT count(*) AS n FROM identities WHERE user_id = ? AND provider = ?').get(user.id, provider)!.n;
    if (mine === 0) throw new HttpError(404, 'not_linked');
    if (user.password_hash === null && count - mine < 1) throw new HttpError(400, 'last_method');
    db.prepare('DELETE FROM identities WHERE user_id = ? AND provider = ?').run(user.id, provider);
    return {};
  });
}

function redirect(ctx: Ctx, location: string): void {
  ctx.res.writeHead(302, { location, 'cache-control': 'no-store', 'referrer-policy': 'no-referrer' });
  ctx.res.end();
}

/** The QR code of the authenticator URI as one SVG path in a size-by-size box (with a quiet zone). */
export function qrPath(text: string): { size: number; path: string } {
  const qr = QRCode.create(text, { errorCorrectionLevel: 'M' });
  const n = qr.modules.size;
  const margin = 2;
  let path = '';
  for (let y = 0; y < n; y++)
    for (let x = 0; x < n; x++) if (qr.modules.get(y, x)) path += `M${x + margin} ${y + margin}h1v1h-1z`;
  return { size: n + 2 * margin, path };
}
