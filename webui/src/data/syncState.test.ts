import { describe, expect, it } from 'vitest';
import { ApiError, NetworkError } from './api';
import {
  agoText,
  countQueue,
  deriveSyncState,
  lastErrorShown,
  lastSyncTime,
  reasonText,
  rejectedError,
  stopFor,
  type EngineStatus,
} from './syncState';

const NOW = new Date('2026-12-14T12:00:00Z');
const EARLIER = new Date('2026-12-14T11:00:00Z');

function status(patch: Partial<EngineStatus> & Partial<EngineStatus['dataFlowStatus']> = {}): EngineStatus {
  const { uploading, downloading, uploadError, downloadError, ...rest } = patch;
  return {
    connected: true,
    hasSynced: true,
    dataFlowStatus: { uploading, downloading, uploadError, downloadError },
    ...rest,
  };
}

describe('sync state', () => {
  const stop = { message: 'This device was removed', code: 'device_revoked' };
  it.each([
    ['stopped by the service', { stop, status: status({ connected: true }) }, { kind: 'error', ...stop }],
    ['connected with changes queued', { pending: 3, status: status({ uploading: true }) }, { kind: 'syncing', pending: 3 }],
    ['connected while downloading', { status: status({ downloading: true }) }, { kind: 'syncing', pending: 0 }],
    ['connected before the first full download', { status: status({ hasSynced: false }) }, { kind: 'syncing', pending: 0 }],
    ['connected and idle', { lastSyncedAt: EARLIER }, { kind: 'synced', at: EARLIER }],
    ['connected, idle, never synced here', { lastSyncedAt: null }, { kind: 'synced', at: NOW }],
    [
      'not connected after an upload error, even offline',
      { online: false, pending: 2, status: status({ connected: false, uploadError: new Error('x') }) },
      { kind: 'error', message: 'No connection to the server' },
    ],
    ['not connected, network up', { status: status({ connected: false }), online: true }, { kind: 'syncing', pending: 0 }],
    ['not connected, network unknown', { status: status({ connected: false }), online: undefined }, { kind: 'syncing', pending: 0 }],
    ['not connected, no network', { status: status({ connected: false }), online: false, pending: 4 }, { kind: 'offline' }],
  ] as const)('%s', (_, input, expected) => {
    expect(
      deriveSyncState({
        status: status(),
        pending: 0,
        stop: null,
        online: true,
        lastSyncedAt: null,
        now: NOW,
        ...input,
      }),
    ).toEqual(expected);
  });

  it('tells a removed device from an ended session', () => {
    expect(stopFor(new ApiError(403, 'device_revoked', 'x'), 'en')).toEqual({
      message: 'This device was removed',
      code: 'device_revoked',
    });
    expect(stopFor(new ApiError(401, 'unauthorized', 'x'), 'en')).toEqual({
      message: 'You need to sign in again',
      code: 'signed_out',
    });
  });

  it('takes the later of the client time and the local mark', () => {
    expect(lastSyncTime(EARLIER, NOW)).toBe(NOW);
    expect(lastSyncTime(NOW, EARLIER)).toBe(NOW);
    expect(lastSyncTime(undefined, EARLIER)).toBe(EARLIER);
    expect(lastSyncTime(undefined, null)).toBeNull();
  });
});

describe('queue count', () => {
  it('sums per note and per kind', () => {
    const count = countQueue([
      { type: 'notes', note_id: 'n1', n: 2 },
      { type: 'note_updates', note_id: 'n1', n: 5 },
      { type: 'note_tags', note_id: 'n2', n: 1 },
      { type: 'note_tags', note_id: null, n: 1 },
      { type: 'tags', note_id: null, n: 2 },
      { type: 'notebooks', note_id: null, n: 1 },
      { type: 'notebook_shares', note_id: null, n: 1 },
      { type: 'preferences', note_id: null, n: 1 },
      { type: 'profiles', note_id: null, n: 1 },
      { type: 'saved_searches', note_id: null, n: 1 },
      { type: 'shortcuts', note_id: null, n: 1 },
      { type: 'note_updates', note_id: null, n: 1 },
      { type: 'mystery', note_id: null, n: 1 },
      { type: 'constructor', note_id: null, n: 1 },
    ]);
    expect(count.total).toBe(20);
    expect(count.notes).toEqual([
      { noteId: 'n1', count: 7 },
      { noteId: 'n2', count: 1 },
    ]);
    expect(Object.fromEntries(count.other.map((o) => [o.kind, o.count]))).toEqual({
      tags: 3,
      notebooks: 2,
      settings: 2,
      searches: 1,
      shortcuts: 1,
      other: 3,
    });
  });
});

describe('errors', () => {
  const timeout = new NetworkError(true);
  it.each([
    [timeout, 'the server did not answer in time'],
    [new Error('Request timed out after 20s'), 'the server did not answer in time'],
    [new ApiError(503, 'offline', 'No connection to the server'), 'the server answered 503'],
    [new ApiError(409, 'conflict', 'Already there'), 'Already there (409)'],
    [new ApiError(404, 'error', 'error'), 'the server answered 404'],
    [Object.assign(new Error(''), { status: 418 }), 'the server answered 418'],
    [new NetworkError(false), 'no network'],
    [new TypeError('Failed to fetch'), 'no network'],
    [new Error('net::ERR_INTERNET_DISCONNECTED'), 'no network'],
    [new Error('Checksum mismatch'), 'Checksum mismatch'],
    ['plain text', 'plain text'],
    [undefined, 'unknown error'],
    [new Error(''), 'unknown error'],
  ])('the reason for %s', (error, expected) => {
    expect(reasonText(error, 'en')).toBe(expected);
  });

  it('names each refused code once', () => {
    expect(rejectedError([{ code: 'forbidden' }, { code: 'forbidden' }], NOW, 'en')).toEqual({
      message: 'The server refused 2 changes',
      reason: "forbidden — the server's version is kept",
      at: NOW,
      retryable: false,
    });
    expect(rejectedError([{ code: 'a' }, { code: 'b' }, { code: 'a' }], NOW, 'en').reason).toBe(
      "a, b — the server's version is kept",
    );
  });

  it('shows a failed upload before the refused changes, and nothing while stopped', () => {
    const refused = rejectedError([{ code: 'x' }], EARLIER, 'en');
    const failing = status({ uploadError: new ApiError(500, 'error', 'Internal') });
    expect(lastErrorShown({ stopped: false, status: failing, other: refused, now: NOW, lang: 'en' })).toEqual({
      message: 'Could not send changes',
      reason: 'the server answered 500',
      at: NOW,
      retryable: true,
    });
    expect(
      lastErrorShown({ stopped: false, status: status({ downloadError: new TypeError('Failed to fetch') }), other: null, now: NOW, lang: 'en' }),
    ).toMatchObject({ message: 'Could not receive changes', reason: 'no network' });
    expect(lastErrorShown({ stopped: false, status: status(), other: refused, now: NOW, lang: 'en' })).toBe(refused);
    expect(lastErrorShown({ stopped: true, status: failing, other: refused, now: NOW, lang: 'en' })).toBeNull();
  });
});

describe('"ago" texts', () => {
  const at = (secondsBefore: number) => new Date(NOW.getTime() - secondsBefore * 1000);
  it.each([
    [-30, 'en', 'just now'],
    [44, 'en', 'just now'],
    [45, 'en', '1 min ago'],
    [89, 'en', '1 min ago'],
    [90, 'en', '2 min ago'],
    [59 * 60 + 29, 'en', '59 min ago'],
    [59 * 60 + 31, 'en', '1 h ago'],
    [23 * 3600 + 29 * 60, 'en', '23 h ago'],
    [44, 'ru', 'только что'],
    [600, 'ru', '10 мин назад'],
    [7200, 'ru', '2 ч назад'],
  ] as const)('%d s before, in %s', (seconds, lang, expected) => {
    expect(agoText(at(seconds), NOW, lang)).toBe(expected);
  });

  it('shows a date after a day, without the first dot in Russian', () => {
    const old = new Date('2026-03-05T08:07:00');
    const now = new Date('2026-03-09T08:07:00');
    expect(agoText(old, now, 'en')).toMatch(/Mar 5.*08:07|5 Mar.*08:07/);
    expect(agoText(old, now, 'ru')).toBe('5 мар, 08:07');
  });
});
