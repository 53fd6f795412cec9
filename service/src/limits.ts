// Brute-force limits of the sign-in: a few failures pass freely, after that every further failure
// locks the key out for twice as long as the one before, up to a ceiling. While a key is locked
// its attempts are refused before anything is checked, so a lock-out tells a guesser nothing, and
// refused attempts do not lengthen it.

export interface LockPolicy {
  /** Failures that pass before the first lock-out: that many in a row lock the key out. */
  free: number;
  /** The first lock-out; each later failure doubles it. */
  firstLockMs: number;
  maxLockMs: number;
  /** A key's failures are forgotten this long after its last failure or lock-out ended. */
  forgetMs: number;
}

interface Entry {
  failures: number;
  lockedUntil: number;
  forgetAt: number;
}

/** More keys than this are not kept: the ones that are forgotten soonest give way. */
const MAX_KEYS = 100_000;

export class FailureLimiter {
  private readonly entries = new Map<string, Entry>();

  constructor(
    private readonly policy: LockPolicy,
    private readonly now: () => number,
  ) {}

  /** Milliseconds until the key may try again; 0 when it may now. */
  waitMs(key: string): number {
    const entry = this.current(key);
    return entry ? Math.max(0, entry.lockedUntil - this.now()) : 0;
  }

  fail(key: string): void {
    const now = this.now();
    const entry = this.current(key) ?? { failures: 0, lockedUntil: 0, forgetAt: 0 };
    entry.failures += 1;
    const beyond = entry.failures - this.policy.free;
    if (beyond >= 0) {
      const lock = Math.min(this.policy.maxLockMs, this.policy.firstLockMs * 2 ** Math.min(beyond, 40));
      entry.lockedUntil = now + lock;
    }
    entry.forgetAt = Math.max(now, entry.lockedUntil) + this.policy.forgetMs;
    this.entries.delete(key); // re-inserted last: the map stays in order of last failure
    this.entries.set(key, entry);
    if (this.entries.size > MAX_KEYS) this.prune(now);
  }

  succeed(key: string): void {
    this.entries.delete(key);
  }

  /**
   * Takes back a failure charged before the outcome was known. The key was not locked when the
   * attempt began, so a lock-out that charge started is lifted with it.
   */
  forgive(key: string): void {
    const entry = this.current(key);
    if (!entry) return;
    entry.failures -= 1;
    entry.lockedUntil = 0;
    if (entry.failures <= 0) this.entries.delete(key);
  }

  private current(key: string): Entry | undefined {
    const entry = this.entries.get(key);
    if (entry && entry.forgetAt <= this.now()) {
      this.entries.delete(key);
      return undefined;
    }
    return entry;
  }

  private prune(now: number): void {
    for (const [key, entry] of this.entries) if (entry.forgetAt <= now) this.entries.delete(key);
    // Still too many: the least recently failed go first (the map keeps that order).
    for (const key of this.entries.keys()) {
      if (this.entries.size <= MAX_KEYS) break;
      this.entries.delete(key);
    }
  }
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** An account's password: locked out for an hour at most, so that a guesser cannot lock its owner out for long. */
export const ACCOUNT_POLICY: LockPolicy = { free: 5, firstLockMs: 30_000, maxLockMs: HOUR, forgetMs: DAY };
/** One client address across all accounts: generous, since many people may share it. */
export const ADDRESS_POLICY: LockPolicy = { free: 50, firstLockMs: MINUTE, maxLockMs: HOUR, forgetMs: DAY };
/**
 * An account's second factor, across all its challenges: whoever gets here knows the password, and
 * an authenticator code is one of a million, so the ceiling is a day.
 */
export const SECOND_FACTOR_POLICY: LockPolicy = { free: 5, firstLockMs: MINUTE, maxLockMs: DAY, forgetMs: DAY };

export class SignInLimits {
  readonly accounts: FailureLimiter;
  readonly addresses: FailureLimiter;
  readonly secondFactor: FailureLimiter;

  constructor(now: () => number = Date.now) {
    this.accounts = new FailureLimiter(ACCOUNT_POLICY, now);
    this.addresses = new FailureLimiter(ADDRESS_POLICY, now);
    this.secondFactor = new FailureLimiter(SECOND_FACTOR_POLICY, now);
  }
}

/** The key of an account by its e-mail address, whether or not the account exists. */
export function accountKey(email: string): string {
  return email.trim().toLowerCase();
}
