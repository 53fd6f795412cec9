// The session as the web UI sees it: who is signed in at start (with the cached user for an
// offline start), the periodic session check, sign-out, and the way out of the application
// when the service ends the session or removes this device.
import { t } from '../i18n/texts';
import { ApiError, NetworkError, segment, type ServiceClient } from './api';
import { readUser, SESSION_USER_KEY, type AuthApi } from './auth';
import type { SessionUser } from './records';
import type { Snapshot } from './snapshot';
import { isKeyringLocked } from '../shell/keyring';

type KeyValue = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

function safely(action: () => void): void {
  try {
    action();
  } catch {
    // Storage refused; the next start asks the service again.
  }
}

export function cachedUser(storage: KeyValue | null): SessionUser | null {
  try {
    const raw = storage?.getItem(SESSION_USER_KEY);
    return raw ? readUser(JSON.parse(raw)) : null;
  } catch {
    return null;
  }
}

/**
 * Who is signed in. No answer or a server failure: the cached user (offline start). A 200
 * answer: its user, cached for the next offline start. The saved sign-in behind a locked
 * keyring: the shell's ApiError is raised, and the cached user stays. Anything else: nobody.
 */
export async function sessionUser(client: ServiceClient, storage: KeyValue | null): Promise<SessionUser | null> {
  let answer: Record<string, unknown>;
  try {
    answer = await client.get('/auth/session');
  } catch (error) {
    if (error instanceof NetworkError || (error instanceof ApiError && error.status >= 500)) {
      return cachedUser(storage);
    }
    if (isKeyringLocked(error)) throw error;
    safely(() => storage?.removeItem(SESSION_USER_KEY));
    return null;
  }
  const user = readUser(answer.user);
  safely(() => {
    if (user) storage?.setItem(SESSION_USER_KEY, JSON.stringify(user));
    else storage?.removeItem(SESSION_USER_KEY);
  });
  return user;
}

// --- periodic check ----------------------------------------------------------------------

export type SessionCheck = 'fine' | 'revoked' | 'ended';

export async function checkSession(client: ServiceClient, deviceId: string): Promise<SessionCheck> {
  let answer: Record<string, unknown>;
  try {
    answer = await client.get(`/auth/session?device=${segment(deviceId)}`);
  } catch {
    // An unreachable or failing service never signs anyone out.
    return 'fine';
  }
  if (readUser(answer.user)) return 'fine';
  return answer.device === 'revoked' ? 'revoked' : 'ended';
}

export const SESSION_CHECK_MS = 30_000;

export interface PageEvents {
  visible(): boolean;
  /** Calls back when the page becomes visible or gains focus; returns the unsubscribe. */
  onAttention(callback: () => void): () => void;
}

export function browserPage(): PageEvents {
  return {
    visible: () => document.visibilityState === 'visible',
    onAttention(callback) {
      const onVisibility = () => {
        if (document.visibilityState === 'visible') callback();
      };
      document.addEventListener('visibilitychange', onVisibility);
      window.addEventListener('focus', callback);
      return () => {
        document.removeEventListener('visibilitychange', onVisibility);
        window.removeEventListener('focus', callback);
      };
    },
  };
}

/** Checks every 30 s while visible, and on becoming visible or focused; one check at a time. */
export function startSessionChecks(options: {
  check: () => Promise<SessionCheck>;
  onOutcome: (outcome: Exclude<SessionCheck, 'fine'>) => void;
  page?: PageEvents;
  intervalMs?: number;
}): () => void {
  const page = options.page ?? browserPage();
  let running = false;
  let done = false;

  async function run(): Promise<void> {
    if (running || done || !page.visible()) return;
    running = true;
    try {
      const outcome = await options.check();
      if (outcome !== 'fine' && !done) {
        done = true;
        options.onOutcome(outcome);
      }
    } finally {
      running = false;
    }
  }

  const timer = setInterval(() => void run(), options.intervalMs ?? SESSION_CHECK_MS);
  const unsubscribe = page.onAttention(() => void run());
  return () => {
    done = true;
    clearInterval(timer);
    unsubscribe();
  };
}

// --- sign-out ----------------------------------------------------------------------------

export interface SignOutOptions {
  everywhere?: boolean;
  /** Device removal and account deletion: unsent changes are dropped. */
  discard?: boolean;
  /** Shown on the login page (`?error=`). */
  reason?: string;
  /** What ends the account's sessions on purpose (deleting it); a failure stops the sign-out. */
  before?: () => Promise<void>;
}

export interface SignOutDeps {
  auth: Pick<AuthApi, 'signOut'>;
  sync: {
    flushBeforeSignOut(limitMs?: number): Promise<number>;
    signOut(): Promise<void>;
  };
  /** Full page load. */
  go(url: string): void;
  log?: Pick<Console, 'error'>;
}

/** Signs out; returns the refusal text when unsent changes keep the user signed in. */
export async function signOut(deps: SignOutDeps, options: SignOutOptions = {}): Promise<string | null> {
  if (!options.discard) {
    const left = await deps.sync.flushBeforeSignOut();
    if (left > 0) return t('signOut.refused', { n: left });
  }
  if (options.before) await options.before();
  await deps.auth.signOut(options.everywhere ?? false);
  try {
    await deps.sync.signOut();
  } catch (error) {
    (deps.log ?? console).error('[sign-out] local database', error);
  }
  deps.go(options.reason ? `/login?error=${encodeURIComponent(options.reason)}` : '/login');
  return null;
}

/** The way out once the service ended the session or removed this device. */
export type SessionEnd = 'revoked' | 'expired';

export function sessionEndOf(snapshot: Pick<Snapshot, 'sync'>): SessionEnd | null {
  const { sync } = snapshot;
  if (sync.kind !== 'error') return null;
  if (sync.code === 'device_revoked') return 'revoked';
  if (sync.code === 'signed_out') return 'expired';
  return null;
}
