import { describe, expect, it, vi } from 'vitest';
import { fakeFetch, type Answer } from '../data/fakeFetch';
import { askKeyring } from './keyring';
import {
  bannerView,
  createUpdatePoller,
  readUpdateStatus,
  statusLine,
  updateLineKey,
  updatesByPackageManager,
  type UpdateStatus,
} from './update';

describe('the locked keyring', () => {
  it.each<[string, Answer, string]>([
    ['opened', { status: 200, body: '{"state":"ready"}' }, 'ready'],
    ['still locked', { status: 200, body: '{"state":"locked"}' }, 'locked'],
    ['a refused call changes nothing', { status: 400 }, 'locked'],
    ['an answer without a state', { status: 200, body: '{"x":1}' }, 'locked'],
    ['no answer', new TypeError('Failed to fetch'), 'locked'],
  ])('%s', async (_, answer, expected) => {
    const { fetch, calls } = fakeFetch(answer);
    expect(await askKeyring('unlock', fetch)).toBe(expected);
    expect(calls[0]!.url).toBe('/_shell/session');
    expect(calls[0]!.init.method).toBe('POST');
    expect(calls[0]!.init.body).toBe('{"action":"unlock"}');
  });
});

describe('the update status line', () => {
  const status = (over: Record<string, unknown>) =>
    readUpdateStatus({ current: '0.1.12', phase: 'idle', last: 'none', available: null, ...over })!;

  it.each([
    [{ last: 'packageManager' }, 'update.packageManager'],
    [{ last: 'packageManager', phase: 'checking' }, 'update.checking'],
    [{ last: 'available', available: { version: '0.2.0', notes: null } }, 'update.available'],
    [{ last: 'available' }, null],
    [{ last: 'upToDate' }, 'update.upToDate'],
    [{ last: 'offline' }, 'update.offline'],
    [{ last: 'failed' }, 'update.failed'],
    [{ last: 'failed', phase: 'downloading' }, null],
    [{ last: 'somethingNew' }, null],
  ])('%j', (over, key) => {
    expect(updateLineKey(status(over))).toBe(key);
  });

  it('knows a copy updated by the package manager and refuses what is not a status', () => {
    expect(updatesByPackageManager(status({ last: 'packageManager' }))).toBe(true);
    expect(updatesByPackageManager(status({ last: 'upToDate' }))).toBe(false);
    expect(readUpdateStatus({ current: '1', phase: 'sleeping' })).toBeNull();
    expect(readUpdateStatus([1])).toBeNull();
  });
});

describe('the update banner', () => {
  const status = (over: Record<string, unknown>) =>
    readUpdateStatus({ current: '0.1.12', phase: 'idle', last: 'available', available: { version: '1.2.3' }, received: 0, total: null, ...over })!;

  it.each([
    ['an offered version', {}, null, { kind: 'available', version: '1.2.3' }],
    ['the version put off with Later', {}, '1.2.3', null],
    ['a newer version than the one put off', { available: { version: '1.2.4' } }, '1.2.3', { kind: 'available', version: '1.2.4' }],
    ['a download of the version put off', { phase: 'downloading', received: 50, total: 200 }, '1.2.3', { kind: 'downloading', percent: 25 }],
    ['a download of unknown length', { phase: 'downloading', received: 50 }, null, { kind: 'downloading', percent: null }],
    ['more received than announced', { phase: 'downloading', received: 300, total: 200 }, null, { kind: 'downloading', percent: 100 }],
    ['an installation', { phase: 'installing' }, '1.2.3', { kind: 'installing' }],
    ['nothing offered', { available: null, last: 'upToDate' }, null, null],
  ])('%s', (_, over, dismissed, view) => {
    expect(bannerView(status(over), dismissed)).toEqual(view);
  });

  it.each([
    [{ last: 'upToDate', available: null, checkedAt: new Date(2024, 4, 10, 9, 5).getTime() }, 'You have the latest version. Checked today at 09:05.'],
    [{ last: 'upToDate', available: null, checkedAt: new Date(2024, 4, 9, 23, 59).getTime() }, 'You have the latest version. Checked yesterday at 23:59.'],
    [{ last: 'upToDate', available: null, checkedAt: new Date(2024, 1, 3, 7, 0).getTime() }, 'You have the latest version. Checked Feb 3 at 07:00.'],
    [{ last: 'upToDate', available: null, checkedAt: new Date(2023, 11, 31, 18, 30).getTime() }, 'You have the latest version. Checked Dec 31, 2023 at 18:30.'],
    [{ phase: 'downloading', received: 1, total: 3 }, 'Downloading the update… 33%'],
    [{ phase: 'checking' }, 'Checking…'],
    [{}, 'Fernquill 1.2.3 is available.'],
  ])('Settings says %j', (over, line) => {
    const now = new Date(2024, 4, 10, 12, 0);
    expect(statusLine(status(over), now, 'en')).toBe(line);
  });

  it('says when it checked in Russian', () => {
    const checkedAt = new Date(2024, 2, 3, 7, 0).getTime();
    expect(statusLine(status({ last: 'upToDate', checkedAt }), new Date(2024, 4, 10), 'ru')).toBe('У вас последняя версия. Проверено 3 мар в 07:00.');
  });
});

describe('update polling', () => {
  function harness() {
    const timers: { run(): void; ms: number }[] = [];
    const answers: (UpdateStatus | null)[] = [];
    const calls: (string | undefined)[] = [];
    const call = vi.fn(async (action?: 'check' | 'install') => {
      calls.push(action);
      return answers.shift() ?? null;
    });
    const poller = createUpdatePoller(call, {
      set: (run, ms) => {
        const timer = { run, ms };
        timers.push(timer);
        return timer;
      },
      clear: (timer) => {
        const at = timers.indexOf(timer as (typeof timers)[number]);
        if (at >= 0) timers.splice(at, 1);
      },
    });
    const fire = async () => {
      timers.shift()!.run();
      await Promise.resolve();
      await Promise.resolve();
    };
    return { poller, timers, answers, calls, fire, settle: () => new Promise((r) => setTimeout(r, 0)) };
  }
  const at = (phase: string) => readUpdateStatus({ current: '1', phase, last: 'none' })!;

  it('reads every minute while idle, every second while downloading, and only while someone listens', async () => {
    const h = harness();
    h.answers.push(at('idle'));
    const stop = h.poller.subscribe(() => {});
    await h.settle();
    expect(h.calls).toEqual([undefined]);
    expect(h.timers.map((t) => t.ms)).toEqual([60_000]);

    h.answers.push(at('downloading'));
    await h.fire();
    await h.settle();
    expect(h.poller.status()?.phase).toBe('downloading');
    expect(h.timers.map((t) => t.ms)).toEqual([1_000]);

    stop();
    expect(h.timers).toEqual([]);
    // A second view starts it again.
    h.answers.push(at('idle'));
    h.poller.subscribe(() => {});
    await h.settle();
    expect(h.calls).toEqual([undefined, undefined, undefined]);
  });

  it('keeps the last status when a read fails, and reads at once after "install"', async () => {
    const h = harness();
    h.answers.push(at('idle'));
    h.poller.subscribe(() => {});
    await h.settle();
    await h.fire();
    await h.settle();
    expect(h.poller.status()?.phase).toBe('idle');

    h.answers.push(null, at('downloading'));
    await h.poller.check();
    expect(h.poller.status()?.phase).toBe('idle');
    await h.poller.install();
    await h.settle();
    expect(h.calls).toEqual([undefined, undefined, 'check', 'install', undefined]);
    expect(h.poller.status()?.phase).toBe('downloading');
    expect(h.timers.map((t) => t.ms)).toEqual([1_000]);
  });
});
