import type { QueryResult, SQLWatchOptions, WatchHandler } from '@powersync/common';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguageChoice } from '../i18n/language';
import type { StoreDatabase } from './database';
import { NOTE_PREVIEW_QUERY } from './rows';
import type { NoteSummary } from './records';
import { emptyQueue } from './snapshot';
import { createDataStore, databaseWhenOpen, type DataStore } from './store';
import { openTestDatabase, seed, until, type TestDatabase } from './testing';

const USER = { id: 'u1', email: 'ann@example.com' };

/** A database whose live queries are driven by hand; the preview query answers `preview`. */
function manualDatabase(preview: Promise<Record<string, unknown>[]> = Promise.resolve([])) {
  const handlers = new Map<string, WatchHandler>();
  const watchOptions = new Map<string, SQLWatchOptions | undefined>();
  const getAll = vi.fn((_sql: string, _params?: unknown[]) => preview);
  const watchWithCallback = vi.fn(
    (sql: string, _params: unknown, handler: WatchHandler, options?: SQLWatchOptions) => {
      const table = /FROM (\w+)/.exec(sql)![1]!;
      handlers.set(table, handler);
      watchOptions.set(table, options);
    },
  );
  const db = { watchWithCallback, getAll } as unknown as StoreDatabase;
  const deliver = (table: string, rows: Record<string, unknown>[]) =>
    handlers.get(table)!.onResult({ array: rows } as unknown as QueryResult);
  const fail = (table: string, error: Error) => handlers.get(table)!.onError!(error);
  return { db, handlers, watchOptions, getAll, watchWithCallback, deliver, fail };
}

/** A store on a manual database, with its live queries started (queued behind the preview). */
async function startedStore(manual: ReturnType<typeof manualDatabase>): Promise<DataStore> {
  const store = createDataStore({ db: manual.db, user: USER });
  await vi.waitFor(() => expect(manual.handlers.size).toBeGreaterThan(0));
  return store;
}

const WATCHED = [
  'attachments',
  'note_shares',
  'note_tags',
  'notebook_shares',
  'notebooks',
  'notes',
  'preferences',
  'profiles',
  'reminders',
  'saved_searches',
  'shortcuts',
  'tags',
];

describe('snapshot publication', () => {
  afterEach(() => {
    setLanguageChoice('auto');
    vi.restoreAllMocks();
  });

  it('watches every table the screens read, but not the document log', async () => {
    const manual = manualDatabase();
    (await startedStore(manual)).close();
    expect([...manual.handlers.keys()].sort()).toEqual(WATCHED);
    // The notes query is the slow one on a large account; the small tables go before it.
    expect([...manual.handlers.keys()].at(-1)).toBe('notes');
  });

  it('keeps the snapshot while nothing changes and replaces it on each change', async () => {
    const manual = manualDatabase();
    const { deliver } = manual;
    const store = await startedStore(manual);
    const listener = vi.fn();
    store.subscribe(listener);
    const first = store.getSnapshot();
    expect(store.getSnapshot()).toBe(first);

    deliver('notes', [{ id: 'n1', title: 'A' }]);
    const second = store.getSnapshot();
    expect(second).not.toBe(first);
    expect(second.notes.map((n) => n.title)).toEqual(['A']);
    expect(listener).toHaveBeenCalledTimes(1);

    store.updateStatus({ sync: { kind: 'offline' } });
    const third = store.getSnapshot();
    expect(third).not.toBe(second);
    expect(third.sync).toEqual({ kind: 'offline' });
    expect(third.notes).toBe(second.notes); // status alone rebuilds no records

    // File uploads and the connector's queue view are written apart and shown together.
    const file = { key: 'k', noteId: 'n1', fileName: 'a.pdf', sizeBytes: 1, percent: 5, state: 'uploading' as const };
    const uploadError = { message: 'Could not upload “a.pdf”', reason: 'x', at: new Date(0), retryable: true };
    store.updateStatus({ uploads: { files: [file], lastError: uploadError } });
    const syncError = { ...uploadError, message: 'Could not send changes' };
    store.updateStatus({ queue: { ...emptyQueue(), notes: [{ noteId: 'n1', count: 2 }], lastError: syncError } });
    expect(store.getSnapshot().queue).toMatchObject({ files: [file], notes: [{ noteId: 'n1', count: 2 }], lastError: syncError });
    store.updateStatus({ queue: emptyQueue() });
    expect(store.getSnapshot().queue.lastError).toBe(uploadError);
    store.close();
  });

  it('logs a failing live query and keeps the previous rows', async () => {
    const manual = manualDatabase();
    const { deliver, fail } = manual;
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = await startedStore(manual);
    deliver('tags', [{ id: 't1', name: 'x' }]);
    const before = store.getSnapshot();
    const boom = new Error('no such table');
    fail('tags', boom);
    expect(error).toHaveBeenCalledWith('[watch]', 'tags', boom);
    expect(store.getSnapshot()).toBe(before);
    deliver('notes', [{ id: 'n1' }]);
    expect(store.getSnapshot().tags.map((t) => t.id)).toEqual(['t1']);
    store.close();
  });

  it('rebuilds on a language change and follows the synced language preference', async () => {
    const manual = manualDatabase();
    const { deliver } = manual;
    const store = await startedStore(manual);
    deliver('notebooks', [{ id: 'b1', name: 'Inbox', is_default: 1, owner_id: 'u1' }]);
    expect(store.getSnapshot().notebooks[0]!.name).toBe('Inbox');

    setLanguageChoice('ru');
    expect(store.getSnapshot().notebooks[0]!.name).toBe('Входящие');

    deliver('preferences', [{ id: 'p1', key: 'language', value: '"en"' }]);
    expect(store.getSnapshot().notebooks[0]!.name).toBe('Inbox');
    store.close();
  });

  it('stops listening and ends waits when closed', async () => {
    const manual = manualDatabase();
    const { deliver } = manual;
    const store = await startedStore(manual);
    const listener = vi.fn();
    store.subscribe(listener);
    const cleanup = vi.fn();
    store.onClose(cleanup);
    const wait = store.waitFor((r) => r.notes[0], 60_000);
    store.close();
    await expect(wait).resolves.toBeUndefined();
    expect(cleanup).toHaveBeenCalledOnce();

    deliver('notes', [{ id: 'n1' }]);
    setLanguageChoice('ru');
    expect(listener).not.toHaveBeenCalled();
  });
});

describe('first note list', () => {
  afterEach(() => vi.restoreAllMocks());

  it('shows the preview until the notes table arrives, then only the notes', async () => {
    const manual = manualDatabase(
      Promise.resolve([{ id: 'n2', title: null, snippet: 'b', updated_at: '2025-01-02' }]),
    );
    const store = createDataStore({ db: manual.db, user: USER });
    expect(store.getSnapshot()).toMatchObject({ notesLoaded: false, notePreview: null });
    expect(manual.getAll).toHaveBeenCalledWith(NOTE_PREVIEW_QUERY, [expect.any(Number)]);
    // The database answers in order: the preview is asked before any live query.
    expect(manual.getAll.mock.invocationCallOrder[0]).toBeLessThan(
      Math.min(...manual.watchWithCallback.mock.invocationCallOrder),
    );
    expect(manual.handlers.size).toBe(WATCHED.length);

    await vi.waitFor(() => expect(store.getSnapshot().notePreview).not.toBeNull());
    expect(store.getSnapshot().notePreview).toEqual([
      { id: 'n2', title: '', snippet: 'b', updatedAt: '2025-01-02' },
    ]);

    manual.deliver('tags', []);
    expect(store.getSnapshot()).toMatchObject({ notesLoaded: false, notePreview: [{ id: 'n2' }] });
    manual.deliver('notes', []);
    expect(store.getSnapshot()).toMatchObject({ notesLoaded: true, notePreview: null, notes: [] });
    store.close();
  });

  it('starts the live queries without a preview when its query fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const boom = new Error('no such index');
    const manual = manualDatabase(Promise.reject(boom));
    const store = await startedStore(manual);
    expect(error).toHaveBeenCalledWith('[preview]', boom);
    expect(manual.handlers.size).toBe(WATCHED.length);
    expect(store.getSnapshot().notePreview).toBeNull();
    store.close();
  });

  it('publishes no preview when closed before the preview answered', async () => {
    let answer: (rows: Record<string, unknown>[]) => void = () => {};
    const manual = manualDatabase(new Promise((resolve) => (answer = resolve)));
    const store = createDataStore({ db: manual.db, user: USER });
    const listener = vi.fn();
    store.subscribe(listener);
    store.close();
    answer([{ id: 'n1', title: 'A', snippet: '', updated_at: '2025-01-01' }]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(listener).not.toHaveBeenCalled();
    expect(store.getSnapshot().notePreview).toBeNull();
  });
});

/** A database opening that the test finishes. */
function opening() {
  let finish: (db: StoreDatabase) => void = () => {};
  let fail: (error: Error) => void = () => {};
  const promise = new Promise<StoreDatabase>((resolve, reject) => {
    finish = resolve;
    fail = reject;
  });
  return { promise, finish, fail };
}

const KEPT: NoteSummary[] = [
  { id: 'n1', title: 'Kept one', snippet: 'a', updatedAt: '2025-01-03' },
  { id: 'n9', title: 'Deleted since', snippet: 'b', updatedAt: '2025-01-01' },
];

describe('first note list kept from the last start', () => {
  afterEach(() => vi.restoreAllMocks());

  it('shows the kept list before the database is open, then the database rows in its place', async () => {
    const manual = manualDatabase(
      Promise.resolve([
        { id: 'n2', title: 'New', snippet: '', updated_at: '2025-01-04' },
        { id: 'n1', title: 'Kept one, renamed', snippet: 'a', updated_at: '2025-01-03' },
      ]),
    );
    const open = opening();
    const store = createDataStore({ db: open.promise, user: USER, cachedList: KEPT });
    const listener = vi.fn();
    store.subscribe(listener);
    expect(store.getSnapshot()).toMatchObject({ notesLoaded: false, listCached: true, notePreview: KEPT });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(manual.getAll).not.toHaveBeenCalled();
    expect(manual.watchWithCallback).not.toHaveBeenCalled();

    open.finish(manual.db);
    await vi.waitFor(() => expect(store.getSnapshot().listCached).toBe(false));
    // One step from the kept rows to the database's: never an empty list in between.
    expect(listener).toHaveBeenCalledTimes(1);
    expect(store.getSnapshot().notePreview!.map((n) => [n.id, n.title])).toEqual([
      ['n2', 'New'],
      ['n1', 'Kept one, renamed'],
    ]);
    expect(manual.getAll.mock.invocationCallOrder[0]).toBeLessThan(
      Math.min(...manual.watchWithCallback.mock.invocationCallOrder),
    );
    expect(manual.handlers.size).toBe(WATCHED.length);

    manual.deliver('notes', [{ id: 'n2', updated_at: '2025-01-04' }]);
    expect(store.getSnapshot()).toMatchObject({ notesLoaded: true, listCached: false, notePreview: null });
    store.close();
  });

  it('keeps the kept list when the preview fails, until the notes arrive', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const manual = manualDatabase(Promise.reject(new Error('busy')));
    const store = createDataStore({ db: Promise.resolve(manual.db), user: USER, cachedList: KEPT });
    await vi.waitFor(() => expect(manual.handlers.size).toBe(WATCHED.length));
    expect(store.getSnapshot()).toMatchObject({ listCached: true, notePreview: KEPT });
    manual.deliver('notes', []);
    expect(store.getSnapshot()).toMatchObject({ notesLoaded: true, listCached: false, notePreview: null, notes: [] });
    store.close();
  });

  it('sets up no live query once closed before the database opened', async () => {
    const manual = manualDatabase();
    const open = opening();
    const store = createDataStore({ db: open.promise, user: USER, cachedList: KEPT });
    store.close();
    open.finish(manual.db);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(manual.watchWithCallback).not.toHaveBeenCalled();
  });

  it('fails the calls made before a database that cannot be opened, and watches nothing', async () => {
    const open = opening();
    const db = databaseWhenOpen(open.promise);
    const handler = { onResult: vi.fn(), onError: vi.fn() };
    db.watchWithCallback('SELECT * FROM notes', [], handler);
    const read = db.getAll('SELECT 1');
    const write = db.execute('DELETE FROM notes');
    open.fail(new Error('no storage'));
    await expect(read).rejects.toThrow('no storage');
    await expect(write).rejects.toThrow('no storage');
    expect(handler.onResult).not.toHaveBeenCalled();
  });
});

describe('store on a real replica', () => {
  let t: TestDatabase;
  let store: DataStore;
  beforeAll(async () => {
    t = await openTestDatabase();
  });
  afterAll(async () => {
    await t.dispose();
  });
  beforeEach(async () => {
    await t.clear();
    store = createDataStore({ db: t.db, user: USER });
  });
  afterEach(() => store.close());

  it('delivers rows written to the database as records', async () => {
    await seed(t.db, {
      notebooks: [{ id: 'b1', owner_id: 'u1', name: 'inbox', is_default: 1 }],
      notes: [{ id: 'n1', notebook_id: 'b1', title: 'Hello', word_count: 2 }],
    });
    await until(store, (r) => r.notes.length === 1 && r.notebooks.length === 1);
    const snap = store.getSnapshot();
    expect(snap.notebooks[0]).toMatchObject({ name: 'Inbox', isDefault: true });
    expect(snap.notes[0]).toMatchObject({ title: 'Hello', wordCount: 2, source: 'app' });
    expect(snap.usage.notes).toBe(1);
  });

  it('previews the newest live notes through the index on updated_at', async () => {
    await seed(t.db, {
      notes: [
        { id: 'old', title: 'Old', updated_at: '2025-01-01T00:00:00Z' },
        { id: 'new', title: 'New', updated_at: '2025-03-01T00:00:00Z' },
        { id: 'gone', title: 'Gone', updated_at: '2025-04-01T00:00:00Z', trashed_at: '2025-04-02' },
        { id: 'mid', title: 'Mid', updated_at: '2025-02-01T00:00:00Z' },
      ],
    });
    const rows = await t.db.getAll<{ id: string }>(NOTE_PREVIEW_QUERY, [2]);
    expect(rows.map((r) => r.id)).toEqual(['new', 'mid']);
    // Without the index the query reads every note, which is what the preview is there to avoid.
    const plan = await t.db.getAll<{ detail: string }>(`EXPLAIN QUERY PLAN ${NOTE_PREVIEW_QUERY}`, [2]);
    expect(plan.map((p) => p.detail).join('\n')).toMatch(/USING INDEX ps_data__notes__updated/);
    expect(plan.map((p) => p.detail).join('\n')).not.toMatch(/TEMP B-TREE/);
  });

  it('creates a note asked for before the database was open, once it is', async () => {
    await seed(t.db, { notebooks: [{ id: 'b1', owner_id: 'u1', name: 'inbox', is_default: 1 }] });
    const open = opening();
    const early = createDataStore({ db: open.promise, user: USER, cachedList: KEPT });
    try {
      const created = early.createNote({ title: 'Before' });
      await new Promise((resolve) => setTimeout(resolve, 20));
      expect(await t.queued()).toEqual([]);
      open.finish(t.db);
      const note = await created;
      expect(note).toMatchObject({ title: 'Before', notebookId: 'b1' });
      expect((await t.queued()).map((op) => [op.op, op.type, op.id])).toEqual([['PUT', 'notes', note.id]]);
      expect(early.getSnapshot().notes.map((n) => n.id)).toEqual([note.id]);
    } finally {
      early.close();
    }
  });

  it('lets a rule see a row written just before', async () => {
    await store.createNotebook('Work');
    await until(store, (r) => r.notebooks.length === 1);
    await expect(store.createNotebook('WORK')).rejects.toThrow(
      'A notebook with this name already exists',
    );
  });
});
