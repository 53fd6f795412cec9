import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FailureLimiter } from '../src/limits.js';
import { currentStep, totpCode } from '../src/totp.js';
import { Client, signUp, startTestService, type TestService } from './helpers.js';

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;

describe('failure limiter', () => {
  it('lets the free failures pass, then doubles the lock-out up to its ceiling and forgets in time', () => {
    let now = 0;
    const limiter = new FailureLimiter({ free: 2, firstLockMs: 1000, maxLockMs: 5000, forgetMs: 60_000 }, () => now);
    const locks: number[] = [];
    for (let i = 0; i < 6; i++) {
      limiter.fail('k');
      locks.push(limiter.waitMs('k'));
      now += limiter.waitMs('k');
    }
    expect(locks).toEqual([0, 1000, 2000, 4000, 5000, 5000]);
    expect(limiter.waitMs('other')).toBe(0);

    now += 60_000;
    limiter.fail('k');
    expect(limiter.waitMs('k')).toBe(0); // forgotten: counted from one again
    limiter.fail('k');
    expect(limiter.waitMs('k')).toBe(1000);
    limiter.succeed('k');
    expect(limiter.waitMs('k')).toBe(0);
  });

  it('takes back a charged failure with the lock-out it started', () => {
    const limiter = new FailureLimiter({ free: 2, firstLockMs: 1000, maxLockMs: 5000, forgetMs: 60_000 }, () => 0);
    limiter.fail('k');
    limiter.fail('k');
    expect(limiter.waitMs('k')).toBe(1000);
    limiter.forgive('k');
    expect(limiter.waitMs('k')).toBe(0);
    limiter.fail('k');
    expect(limiter.waitMs('k')).toBe(1000);
  });
});

describe('sign-in limits', () => {
  let svc: TestService;
  let now: number;

  beforeEach(async () => {
    now = Date.now();
    svc = await startTestService({}, { now: () => now });
  });
  afterEach(() => svc.stop());

  async function passwordSignIn(email: string, password: string, lang = 'en') {
    return new Client(svc.notesUrl, lang).call('POST', '/auth/sign-in', { email, password, native: true });
  }

  it('locks an account out after a few wrong passwords, also for the right one, until the wait is over', async () => {
    const ann = await signUp(svc, 'Ann');
    const statuses: number[] = [];
    for (let i = 0; i < 200; i++) statuses.push((await passwordSignIn(ann.email, `wrong ${i}`)).status);
    expect(statuses.slice(0, 5)).toEqual([401, 401, 401, 401, 401]);
    expect(new Set(statuses.slice(5))).toEqual(new Set([429]));

    const refused = await passwordSignIn(ann.email, ann.password);
    expect(refused.status).toBe(429);
    expect(refused.body).toEqual({
      error: 'too_many_attempts', message: 'Too many attempts. Try again in 1 minute.', retry_after: 30,
    });
    expect(refused.headers.get('retry-after')).toBe('30');
    const russian = await passwordSignIn(ann.email.toUpperCase(), ann.password, 'ru');
    expect(russian.body.message).toBe('Слишком много попыток. Попробуйте снова через 1 минуту.');

    // The next wrong password after the wait locks out for twice as long.
    now += 30_000;
    expect((await passwordSignIn(ann.email, 'wrong again')).status).toBe(401);
    expect((await passwordSignIn(ann.email, ann.password)).body.retry_after).toBe(60);
    now += 60_000;
    const signed = await passwordSignIn(ann.email, ann.password);
    expect(signed.body.status).toBe('signed_in');

    // Other accounts were never affected, and a success starts the count again.
    const bob = await signUp(svc, 'Bob');
    expect((await passwordSignIn(bob.email, bob.password)).body.status).toBe('signed_in');
    for (let i = 0; i < 5; i++) expect((await passwordSignIn(ann.email, 'wrong')).status).toBe(401);
  });

  it('meets a burst of parallel guesses with the lock-out once the free ones are used', async () => {
    const ann = await signUp(svc, 'Ann');
    const answers = await Promise.all(Array.from({ length: 20 }, (_, i) => passwordSignIn(ann.email, `guess ${i}`)));
    const statuses = answers.map((a) => a.status).sort();
    expect(statuses.filter((s) => s === 401)).toHaveLength(5);
    expect(statuses.filter((s) => s === 429)).toHaveLength(15);
  });

  it('locks a client address out after many wrong passwords across accounts', async () => {
    const ann = await signUp(svc, 'Ann');
    for (let i = 0; i < 50; i++) expect((await passwordSignIn(`nobody${i}@example.test`, 'x')).status).toBe(401);
    const refused = await passwordSignIn(ann.email, ann.password);
    expect(refused.status).toBe(429);
    expect(refused.body.retry_after).toBe(60);
    now += HOUR;
    expect((await passwordSignIn(ann.email, ann.password)).body.status).toBe('signed_in');
  }, 120_000); // fifty password checks, each as slow as a real one

  it('caps second-factor guesses across challenges', async () => {
    const ann = await signUp(svc, 'Ann');
    const setup = await ann.client.call<{ secret: string }>('POST', '/auth/totp-setup', {});
    await ann.client.call('POST', '/auth/totp-enable', { code: totpCode(setup.body.secret, currentStep()) });

    // A fresh challenge for every guess does not give fresh guesses.
    const guesses: number[] = [];
    for (let i = 0; i < 8; i++) {
      const c = new Client(svc.notesUrl);
      const challenge = (await c.signIn(ann.email, ann.password)).body.challenge;
      guesses.push((await c.call('POST', '/auth/sign-in', { challenge, code: '000000', native: true })).status);
    }
    expect(guesses).toEqual([401, 401, 401, 401, 401, 429, 429, 429]);

    const c = new Client(svc.notesUrl);
    const challenge = (await c.signIn(ann.email, ann.password)).body.challenge;
    const right = () => totpCode(setup.body.secret, currentStep() + 1);
    const refused = await c.call('POST', '/auth/sign-in', { challenge, code: right(), native: true });
    expect(refused.status).toBe(429);
    expect(refused.body.retry_after).toBe(60);
    // Proofs for changing the second factor count against the same cap.
    expect((await ann.client.call('POST', '/auth/totp-codes', { code: right() })).status).toBe(429);

    now += MINUTE;
    const signed = await c.call('POST', '/auth/sign-in', { challenge, code: right(), native: true });
    expect(signed.body.status).toBe('signed_in');
  });
});
