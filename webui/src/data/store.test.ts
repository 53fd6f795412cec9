import type { QueryResult, WatchHandler } from '@powersync/common';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguageChoice } from '../i18n/language';
import type { StoreDatabase } from './database';
import { createDataStore, type DataStore } from './store';
import { openTestDatabase, seed, until, type TestDatabase } from './testing';

const USER = { id: 'u1', email: 'ann@example.com' };

/** A database whose live queries are driven by hand. */
function manualDatabase() {
  const handlers = new Map<string, WatchHandler>();
  const db = {
    watchWithCallback(sql: string, _params: unknown, handler: WatchHandler) {
      const table = /FROM (\w+)/.exec(sql)![1]!;
      handlers.set(table, handler);
    },
  } as unknown as StoreDatabase;
  const deliver = (table: string, rows: Record<string, unknown>[]) =>
    handlers.get(table)!.onResult({ array: rows } as unknown as QueryResult);
  const fail = (table: string, error: Error) => handlers.get(table)!.onError!(error);
  return { db, handlers, deliver, fail };
}

describe('snapshot publication', () => {
  afterEach(() => {
    setLanguageChoice('auto');
    vi.restoreAllMocks();
  });

  it('watches every table the screens read, but not the document log', () => {
    const { db, handlers } = manualDatabase();
    createDataStore({ db, user: USER }).close();
    expect([...handlers.keys()].sort()).toEqual(
      [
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
      ].sort(),
    );
  });

  it('keeps the snapshot while nothing changes and replaces it on each change', () => {
    const { db, deliver } = manualDatabase();
    const store = createDataStore({ db, user: USER });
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
    store.close();
  });

  it('logs a failing live query and keeps the previous rows', () => {
    const { db, deliver, fail } = manualDatabase();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = createDataStore({ db, user: USER });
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

  it('rebuilds on a language change and follows the synced language preference', () => {
    const { db, deliver } = manualDatabase();
    const store = createDataStore({ db, user: USER });
    deliver('notebooks', [{ id: 'b1', name: 'Inbox', is_default: 1, owner_id: 'u1' }]);
    expect(store.getSnapshot().notebooks[0]!.name).toBe('Inbox');

    setLanguageChoice('ru');
    expect(store.getSnapshot().notebooks[0]!.name).toBe('Входящие');

    deliver('preferences', [{ id: 'p1', key: 'language', value: '"en"' }]);
    expect(store.getSnapshot().notebooks[0]!.name).toBe('Inbox');
    store.close();
  });

  it('stops listening and ends waits when closed', async () => {
    const { db, deliver } = manualDatabase();
    const store = createDataStore({ db, user: USER });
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

  it('lets a rule see a row written just before', async () => {
    await store.createNotebook('Work');
    await until(store, (r) => r.notebooks.length === 1);
    await expect(store.createNotebook('WORK')).rejects.toThrow(
      'A notebook with this name already exists',
    );
  });
});
