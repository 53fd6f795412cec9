// Sign-in, sign-up, password reset, external sign-in and the session calls of /auth/, plus
// the rules the forms apply before calling. "native": true tells the service that the shell
// is the caller, so the session comes back in the body, where the shell takes it out.
import { t, type TextKey } from '../i18n/texts';
import { ApiError, type JsonObject, type ServiceClient } from './api';
import type { SessionUser } from './records';

export const SESSION_USER_KEY = 'notes:session-user';
export const OAUTH_PENDING_KEY = 'notes:oauth-pending';

// --- form rules --------------------------------------------------------------------------

const EMAIL = /^\S+@\S+\.\S+$/;
export const SIGN_UP_PASSWORD_MIN = 8;

export type FormField = 'email' | 'password' | 'name' | 'code';
export type FormErrors = Partial<Record<FormField, string>>;

function characters(text: string): number {
  return [...text].length;
}

export function checkSignIn(email: string, password: string): FormErrors {
  const errors: FormErrors = {};
  if (!EMAIL.test(email.trim())) errors.email = t('auth.invalidEmail');
  if (password.length === 0) errors.password = t('auth.passwordEmpty');
  return errors;
}

export function checkSignUp(email: string, password: string, name: string): FormErrors {
  const errors: FormErrors = {};
  if (!EMAIL.test(email.trim())) errors.email = t('auth.invalidEmail');
  if (characters(password) < SIGN_UP_PASSWORD_MIN) errors.password = t('auth.passwordShort');
  if (name.trim() === '') errors.name = t('auth.nameEmpty');
  return errors;
}

export function checkEmail(email: string): FormErrors {
  return EMAIL.test(email.trim()) ? {} : { email: t('auth.invalidEmail') };
}

export function checkNewPassword(password: string): FormErrors {
  return characters(password) < SIGN_UP_PASSWORD_MIN ? { password: t('auth.passwordShort') } : {};
}

export function checkCode(code: string): FormErrors {
  return code.trim() === '' ? { code: t('auth.codeEmpty') } : {};
}

// --- redirect targets --------------------------------------------------------------------

export const NEXT_LIMIT = 2048;
export const HOME = '/home';
const PLACEHOLDER_ORIGIN = 'https://placeholder.invalid';
// Control characters (C0, DEL, C1), any white space, and the backslash, which browsers read as "/".
const UNSAFE = /[\u0000-\u001f\u007f-\u009f\s\\]/u;

/**
 * A `next` target from a query or from the service, reduced to a path on this origin; anything
 * that could lead elsewhere becomes "/home".
 */
export function safeNext(value: string | null | undefined): string {
  if (typeof value !== 'string') return HOME;
  if (value.length > NEXT_LIMIT || UNSAFE.test(value)) return HOME;
  if (!value.startsWith('/') || value.startsWith('//')) return HOME;
  let url: URL;
  try {
    url = new URL(value, PLACEHOLDER_ORIGIN);
  } catch {
    return HOME;
  }
  if (url.origin !== PLACEHOLDER_ORIGIN) return HOME;
  return url.pathname + url.search + url.hash;
}

// --- login page errors -------------------------------------------------------------------

const LOGIN_ERRORS: Readonly<Record<string, TextKey>> = {
  oauth: 'login.error.oauth',
  oauth_unverified: 'login.error.oauth_unverified',
  oauth_taken: 'login.error.oauth_taken',
  oauth_email: 'login.error.oauth_email',
  link: 'login.error.link',
  revoked: 'login.error.revoked',
  expired: 'login.error.expired',
  // After deleting the account: the page it lands on says what happens next.
  deleted: 'account.deleted',
};

/** The text for an `error` query member; unknown external sign-in codes read as "oauth". */
export function loginErrorText(code: string | null): string | null {
  if (code === null || code === '') return null;
  const key = Object.hasOwn(LOGIN_ERRORS, code) ? LOGIN_ERRORS[code] : undefined;
  if (key) return t(key);
  return code.startsWith('oauth') ? t('login.error.oauth') : null;
}

// --- answers -----------------------------------------------------------------------------

export function readUser(value: unknown): SessionUser | null {
  if (typeof value !== 'object' || value === null) return null;
  const { id, email, name } = value as Record<string, unknown>;
  if (typeof id !== 'string' || id === '' || typeof email !== 'string') return null;
  return { id, email, name: typeof name === 'string' ? name : null };
}

function text(answer: JsonObject, member: string): string | undefined {
  const value = answer[member];
  return typeof value === 'string' ? value : undefined;
}

export type SignInResult =
  | { kind: 'signed_in'; next?: string }
  | { kind: 'mfa_required'; challenge: string };

function signInResult(answer: JsonObject): SignInResult {
  const challenge = text(answer, 'challenge');
  if (answer.status === 'mfa_required' && challenge) return { kind: 'mfa_required', challenge };
  const next = text(answer, 'next');
  return next === undefined ? { kind: 'signed_in' } : { kind: 'signed_in', next };
}

export type ExchangeResult = SignInResult | { kind: 'linked'; next: string };

export const PROVIDERS = ['google', 'apple'] as const;
export type Provider = (typeof PROVIDERS)[number];
export const PROVIDER_NAMES: Readonly<Record<Provider, string>> = { google: 'Google', apple: 'Apple' };

export type OAuthIntent = 'sign-in' | 'link';

export interface OAuthPending {
  verifier: string;
  intent: OAuthIntent;
  next: string | null;
}

// --- the calls ---------------------------------------------------------------------------

export interface AuthApi {
  signIn(email: string, password: string): Promise<SignInResult>;
  verifyCode(challenge: string, code: string, remember: boolean): Promise<SignInResult>;
  signUp(email: string, password: string, name: string): Promise<'signed_in' | 'confirm'>;
  requestReset(email: string): Promise<void>;
  updatePassword(password: string): Promise<void>;
  providers(): Promise<Provider[]>;
  oauthStart(provider: Provider, challenge: string, intent: OAuthIntent, next?: string): Promise<string>;
  oauthExchange(code: string, verifier: string): Promise<ExchangeResult>;
  /** Failures are ignored: the shell forgets the session either way. */
  signOut(everywhere: boolean): Promise<void>;
}

export function createAuthApi(client: ServiceClient, hooks: { beforeSignOut?: () => void } = {}): AuthApi {
  return {
    async signIn(email, password) {
      return signInResult(await client.post('/auth/sign-in', { email: email.trim(), password, native: true }));
    },
    async verifyCode(challenge, code, remember) {
      return signInResult(
        await client.post('/auth/sign-in', { challenge, code: code.trim(), remember, native: true }),
      );
    },
    async signUp(email, password, name) {
      const answer = await client.post('/auth/sign-up', {
        email: email.trim(),
        password,
        name: name.trim(),
        native: true,
      });
      return answer.status === 'signed_in' ? 'signed_in' : 'confirm';
    },
    async requestReset(email) {
      await client.post('/auth/reset', { email: email.trim() });
    },
    async updatePassword(password) {
      await client.post('/auth/update-password', { password });
    },
    async providers() {
      try {
        const answer = await client.get('/auth/providers');
        const list = Array.isArray(answer.providers) ? answer.providers : [];
        return PROVIDERS.filter((p) => list.includes(p));
      } catch {
        return [];
      }
    },
    async oauthStart(provider, challenge, intent, next) {
      const body: JsonObject = { provider, client: 'desktop', challenge, intent };
      if (next !== undefined) body.next = next;
      const answer = await client.post('/auth/oauth-start', body);
      const url = text(answer, 'url');
      // The page navigates there; any other scheme (javascript:, data:) would run in the page.
      if (!url || !/^https?:\/\//i.test(url)) throw new ApiError(502, 'oauth', t('login.error.oauth'), answer);
      return url;
    },
    async oauthExchange(code, verifier) {
      const answer = await client.post('/auth/oauth-exchange', { code, verifier, native: true });
      if (answer.status === 'linked') return { kind: 'linked', next: text(answer, 'next') ?? '/settings/account' };
      const result = signInResult(answer);
      return result.kind === 'signed_in' && result.next === undefined ? { kind: 'signed_in', next: '/' } : result;
    },
    async signOut(everywhere) {
      hooks.beforeSignOut?.();
      try {
        await client.post('/auth/sign-out', { everywhere });
      } catch {
        // Signing out locally goes on regardless.
      }
    },
  };
}

// --- external sign-in: PKCE and the pending record ---------------------------------------

export function base64Url(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replaceAll('+', '-').replaceAll('/', '_').replace(/=+$/, '');
}

export async function pkcePair(
  random: (bytes: Uint8Array) => Uint8Array = (b) => crypto.getRandomValues(b),
): Promise<{ verifier: string; challenge: string }> {
  const verifier = base64Url(random(new Uint8Array(32)));
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return { verifier, challenge: base64Url(new Uint8Array(digest)) };
}

export function storePending(storage: Storage, pending: OAuthPending): void {
  storage.setItem(OAUTH_PENDING_KEY, JSON.stringify(pending));
}

/** Reads and removes the pending record (it is good for one return only). */
export function takePending(storage: Storage): OAuthPending | null {
  let raw: string | null;
  try {
    raw = storage.getItem(OAUTH_PENDING_KEY);
    storage.removeItem(OAUTH_PENDING_KEY);
  } catch {
    return null;
  }
  if (raw === null) return null;
  try {
    const value: unknown = JSON.parse(raw);
    if (typeof value !== 'object' || value === null) return null;
    const { verifier, intent, next } = value as Record<string, unknown>;
    if (typeof verifier !== 'string' || verifier === '') return null;
    return {
      verifier,
      intent: intent === 'link' ? 'link' : 'sign-in',
      next: typeof next === 'string' ? next : null,
    };
  } catch {
    return null;
  }
}

export type OAuthReturn =
  | { kind: 'none' }
  | { kind: 'error'; code: string }
  | { kind: 'link-error'; code: string }
  | { kind: 'exchange'; code: string; verifier: string; next: string | null; intent: OAuthIntent }
  | { kind: 'no-pending' };

/**
 * What the login page does with its address on a return from an external sign-in. Reads the
 * pending record (and so removes it) only when the address is such a return.
 */
export function oauthReturn(query: URLSearchParams, storage: Storage): OAuthReturn {
  const code = query.get('oauth');
  const error = query.get('error');
  const isReturn = (code !== null && code !== '') || (error !== null && error.startsWith('oauth'));
  if (!isReturn) return { kind: 'none' };
  const pending = takePending(storage);
  if (error !== null && error !== '') {
    return pending?.intent === 'link' ? { kind: 'link-error', code: error } : { kind: 'error', code: error };
  }
  if (!pending || code === null) return { kind: 'no-pending' };
  return { kind: 'exchange', code, verifier: pending.verifier, next: pending.next, intent: pending.intent };
}
