import { describe, expect, it } from 'vitest';
import { fakeFetch, type Answer } from '../data/fakeFetch';
import { askKeyring } from './keyring';
import { readUpdateStatus, updateLineKey, updatesByPackageManager } from './update';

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
