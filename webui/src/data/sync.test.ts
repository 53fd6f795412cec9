// The sync control on a real replica: queue counting over the upload queue, the state it
// writes into the store, the local sync mark, the flush before sign-out and the stop.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguageChoice } from '../i18n/language';
import { ApiError } from './api';
import { createDataStore, type DataStore } from './store';
import { createSyncControl, syncControlWhenOpen, type SyncControl, type SyncEngine } from './sync';
import type { EngineStatus } from './syncState';
import { openTestDatabase, type TestDatabase } from './testing';

const USER = { id: 'u1', email: 'a@b.c' };
let test: TestDatabase;

beforeAll(async () => {
  test = await openTestDatabase();
});
afterAll(async () => {
  await test.dispose();
});

/** The real database for queries and writes; connection and status played by the test. */
function engine() {
  let listener: ((s: EngineStatus) => void) | undefined;
  let status: EngineStatus = { connected: false, dataFlowStatus: {} };
  const fake = {
    connect: vi.fn(async () => {}),
    disconnect: vi.fn(async () => {}),
    disconnectAndClear: vi.fn(async () => {}),
    registerListener(l: { statusChanged?: (s: EngineStatus) => void }) {
      listener = l.statusChanged;
      return () => (listener = undefined);
    },
    get currentStatus() {
      return status;
    },
    watchWithCallback: test.db.watchWithCallback.bind(test.db),
    getAll: test.db.getAll.bind(test.db),
  };
  return {
    engine: fake satisfies SyncEngine,
    set(next: Partial<EngineStatus>) {
      status = { ...status, ...next };
      listener?.(status);
    },
  };
}

async function settle(store: DataStore, test: (s: ReturnType<DataStore['getSnapshot']>) => boolean) {
  await vi.waitFor(() => expect(test(store.getSnapshot())).toBe(true), { timeout: 3000, interval: 20 });
}

describe('sync control', () => {
  let store: DataStore;
  beforeEach(async () => {
    await test.clear();
    store?.close();
    store = createDataStore({ db: test.db, user: USER, throttleMs: 0 });
  });

  it('counts queued writes by note and kind and shows them as syncing', async () => {
    const e = engine();
    createSyncControl({ store, engine: e.engine, online: () => true });
    e.set({ connected: true, hasSynced: true });
    await test.db.writeTransaction(async (tx) => {
      await tx.execute("INSERT INTO notes (id, title) VALUES ('n1', 'A')");
      await tx.execute("UPDATE notes SET title = 'B' WHERE id = 'n1'");
      await tx.execute("INSERT INTO note_updates (id, note_id, update_b64) VALUES ('x1', 'n1', 'AA==')");
      await tx.execute("INSERT INTO note_tags (id, note_id, tag_id) VALUES ('l1', 'n2', 't1')");
      await tx.execute("INSERT INTO tags (id, name) VALUES ('t1', 'work')");
      await tx.execute("INSERT INTO preferences (id, key, value) VALUES ('p1', 'theme', '\"dark\"')");
    });
    await settle(store, (s) => s.sync.kind === 'syncing' && s.sync.pending === 6);
    const { queue } = store.getSnapshot();
    expect(queue.notes).toEqual(
      expect.arrayContaining([
        { noteId: 'n1', count: 3 },
        { noteId: 'n2', count: 1 },
      ]),
    );
    expect(queue.other).toEqual(expect.arrayContaining([{ kind: 'tags', count: 1 }, { kind: 'settings', count: 1 }]));
  });

  it('marks a synchronisation when an upload empties the queue, without any download', async () => {
    let clock = new Date('2026-12-14T10:00:00Z');
    const e = engine();
    createSyncControl({ store, engine: e.engine, online: () => true, now: () => clock });
    e.set({ connected: true, hasSynced: true, lastSyncedAt: new Date('2026-12-14T09:00:00Z') });
    await test.db.execute("INSERT INTO notes (id, title) VALUES ('n1', 'A')");
    await settle(store, (s) => s.sync.kind === 'syncing');
    clock = new Date('2026-12-14T10:05:00Z');
    await test.db.execute('DELETE FROM ps_crud');
    await settle(store, (s) => s.sync.kind === 'synced');
    expect(store.getSnapshot().sync).toEqual({ kind: 'synced', at: clock });
    expect(store.getSnapshot().queue.lastSyncedAt).toEqual(clock);
  });

  it('flushes before sign-out: the count still queued, or a disconnect once empty', async () => {
    const e = engine();
    const sync = createSyncControl({ store, engine: e.engine, flushPollMs: 10 });
    await test.db.execute("INSERT INTO notes (id, title) VALUES ('n1', 'A')");
    await test.db.execute("INSERT INTO notes (id, title) VALUES ('n2', 'B')");
    expect(await sync.flushBeforeSignOut(60)).toBe(2);
    expect(e.engine.disconnect).not.toHaveBeenCalled();

    setTimeout(() => void test.db.execute('DELETE FROM ps_crud'), 30);
    expect(await sync.flushBeforeSignOut(2000)).toBe(0);
    expect(e.engine.disconnect).toHaveBeenCalledOnce();
  });

  it('stays stopped after a fatal error and hides the last error', async () => {
    const e = engine();
    const sync = createSyncControl({ store, engine: e.engine });
    sync.connectWith({ fetchCredentials: async () => null, uploadData: async () => {} });
    expect(e.engine.connect).toHaveBeenCalledOnce();
    sync.fatal(new ApiError(403, 'device_revoked', 'x'));
    e.set({ connected: true, hasSynced: true, dataFlowStatus: { uploadError: new Error('boom') } });
    expect(store.getSnapshot().sync).toEqual({ kind: 'error', message: 'This device was removed', code: 'device_revoked' });
    expect(store.getSnapshot().queue.lastError).toBeNull();
    await vi.waitFor(() => expect(e.engine.disconnect).toHaveBeenCalled());
    await sync.retryQueue();
    expect(e.engine.connect).toHaveBeenCalledOnce();
  });

  it('shows refused changes until a retry clears them', async () => {
    const e = engine();
    const sync = createSyncControl({ store, engine: e.engine });
    sync.rejected([{ type: 'notes', code: 'forbidden' }]);
    expect(store.getSnapshot().queue.lastError).toMatchObject({ message: 'The server refused 1 change', retryable: false });
    await sync.retryQueue();
    expect(store.getSnapshot().queue.lastError).toBeNull();
  });

  it('tells of notes the service kept in the default notebook, and of nothing else', async () => {
    const e = engine();
    const sync = createSyncControl({ store, engine: e.engine });
    sync.moved([{ type: 'tags', id: 't1', code: 'x', notebookId: 'b1' }]);
    expect(store.getSnapshot().queue.notice).toBeNull();
    const moved = (n: number) => Array.from({ length: n }, (_, i) => ({ type: 'notes', id: `n${i}`, code: 'notebook_deleted', notebookId: 'b1' }));
    sync.moved(moved(2));
    expect(store.getSnapshot().queue.notice?.message).toBe(
      '2 notes were put in the default notebook: their notebook had been deleted on another device',
    );
    setLanguageChoice('ru');
    sync.moved(moved(3));
    expect(store.getSnapshot().queue.notice?.message).toBe(
      '3 заметки перенесены в блокнот по умолчанию: их блокнот удалили на другом устройстве',
    );
    setLanguageChoice('en');
  });
});

describe('sync control of a database still opening', () => {
  it('passes the calls made before on, in order, once the database is open', async () => {
    const order: string[] = [];
    const real: SyncControl = {
      connectWith: vi.fn(() => void order.push('connect')),
      fatal: vi.fn(() => void order.push('fatal')),
      rejected: vi.fn(() => void order.push('rejected')),
      moved: vi.fn(() => void order.push('moved')),
      retrySync: vi.fn(async () => void order.push('retrySync')),
      retryQueue: vi.fn(async () => void order.push('retryQueue')),
      flushBeforeSignOut: vi.fn(async () => (order.push('flush'), 2)),
      signOut: vi.fn(async () => void order.push('signOut')),
      stopped: { message: 'Signed out', code: 'signed_out' },
    };
    let open: (control: SyncControl) => void = () => {};
    const control = syncControlWhenOpen(new Promise((resolve) => (open = resolve)));
    control.connectWith({} as never);
    const flushed = control.flushBeforeSignOut(100);
    const signedOut = control.signOut();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(order).toEqual([]);
    expect(control.stopped).toBeNull();

    open(real);
    await expect(flushed).resolves.toBe(2);
    await signedOut;
    expect(order).toEqual(['connect', 'flush', 'signOut']);
    expect(real.flushBeforeSignOut).toHaveBeenCalledWith(100);
    expect(control.stopped).toBe(real.stopped);
  });
});
