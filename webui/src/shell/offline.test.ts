import { describe, expect, it } from 'vitest';
import type { Attachment } from '../data/records';
import type { SyncState } from '../data/snapshot';
import { fakeFetch } from '../data/fakeFetch';
import { offlineLine, startOfflineFiles, type OfflineStatus, type OfflineTimers } from './offline';

function att(id: string, status = 'ready'): Attachment {
  return {
    id, noteId: 'n', sha256: id.repeat(64).slice(0, 64), mime: 'application/pdf', sizeBytes: 10, fileName: `${id}.pdf`,
    width: null, height: null, isInline: false, status, extractedText: null, dataUrl: `/api/attachments/${id}/raw`, createdAt: '',
  };
}

function manualTimers() {
  let now = 0;
  const timeouts = new Map<number, { at: number; fn: () => void }>();
  const intervals = new Map<number, { every: number; next: number; fn: () => void }>();
  let ids = 0;
  const timers: OfflineTimers = {
    setTimeout: (fn, ms) => (timeouts.set(++ids, { at: now + ms, fn }), ids),
    clearTimeout: (h) => void timeouts.delete(h as number),
    setInterval: (fn, ms) => (intervals.set(++ids, { every: ms, next: now + ms, fn }), ids),
    clearInterval: (h) => void intervals.delete(h as number),
  };
  const advance = (ms: number) => {
    const end = now + ms;
    while (now < end) {
      now += 100;
      for (const [id, t] of [...timeouts]) if (t.at <= now) (timeouts.delete(id), t.fn());
      for (const t of intervals.values()) if (t.next <= now) ((t.next += t.every), t.fn());
    }
  };
  const step = async (ms: number) => {
    advance(ms);
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { timers, advance: step };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function source(initial: { attachments: Attachment[]; sync: SyncState }) {
  let snap = initial;
  const listeners = new Set<() => void>();
  return {
    getSnapshot: () => snap,
    subscribe: (l: () => void) => (listeners.add(l), () => void listeners.delete(l)),
    set(next: Partial<typeof snap>) {
      snap = { ...snap, ...next };
      listeners.forEach((l) => l());
    },
  };
}

const SYNCING: SyncState = { kind: 'syncing', pending: 0 };
const SYNCED: SyncState = { kind: 'synced', at: new Date() };
const STATUS = (s: Partial<OfflineStatus>) => ({ status: 200, body: JSON.stringify({ total: 1, ready: 1, failed: 0, bytesTotal: 10, bytesReady: 10, waiting: false, ...s }) });

describe('offline files', () => {
  it('posts the ready files once a second after a burst, and marks complete for good at the first sync', async () => {
    const { timers, advance } = manualTimers();
    const net = fakeFetch(STATUS({}));
    const src = source({ attachments: [att('a'), att('p', 'pending')], sync: SYNCING });
    const offline = startOfflineFiles(src, { fetch: net.fetch, timers });
    src.set({ attachments: [att('a'), att('b'), att('p', 'pending')] });
    await advance(900);
    expect(net.calls.filter((c) => c.init.method === 'POST')).toHaveLength(0);
    await advance(200);
    const posts = () => net.calls.filter((c) => c.init.method === 'POST').map((c) => JSON.parse(String(c.init.body)));
    expect(posts()).toEqual([{ files: [expect.objectContaining({ id: 'a' }), expect.objectContaining({ id: 'b' })], complete: false }]);
    expect(posts()[0].files[0]).toEqual({ id: 'a', sha256: 'a'.repeat(64), mime: 'application/pdf', size: 10 });

    src.set({ sync: SYNCED });
    src.set({ sync: SYNCING });
    await advance(1100);
    expect(posts().at(-1)).toMatchObject({ complete: true });
    // Same list, sync state moving: nothing more is sent.
    src.set({ sync: SYNCED });
    await advance(1100);
    expect(posts()).toHaveLength(2);
    await flush();
    expect(offline.status()).toMatchObject({ total: 1, ready: 1 });
    offline.stop();
  });

  it('reads the status every 2 seconds while files are missing, about every 30 seconds once settled', async () => {
    const { timers, advance } = manualTimers();
    const net = fakeFetch(STATUS({ total: 3, ready: 1 }), STATUS({ total: 3, ready: 2, failed: 1 }));
    const offline = startOfflineFiles(source({ attachments: [], sync: SYNCING }), { fetch: net.fetch, timers });
    const gets = () => net.calls.filter((c) => (c.init.method ?? 'GET') === 'GET').length;
    // The start's list answers "1 of 3": the next tick reads; that answer is settled.
    await advance(2000);
    await flush();
    expect(gets()).toBe(1);
    await advance(26_000);
    expect(gets()).toBe(1);
    await advance(2_000);
    expect(gets()).toBe(2);
    offline.stop();
  });
});

describe('offline line', () => {
  it.each([
    [{ total: 0, ready: 0, failed: 0 }, null],
    [{ total: 5, ready: 2, failed: 0 }, 'Offline files: 2 of 5'],
    [{ total: 5, ready: 2, failed: 0, waiting: true }, 'Offline files: 2 of 5 · waiting for connection'],
    [{ total: 3, ready: 2, failed: 1 }, 'Not downloaded for offline use: 1 file'],
    [{ total: 4, ready: 1, failed: 3 }, 'Not downloaded for offline use: 3 files'],
    [{ total: 3, ready: 3, failed: 0 }, null],
  ])('%o reads %s', (s, text) => {
    const line = offlineLine({ bytesTotal: 2048, bytesReady: 1024, waiting: false, ...s }, 'en');
    expect(line?.text ?? null).toBe(text);
    if (line) expect(line.tooltip).toBe('1 KB of 2 KB');
  });
});
