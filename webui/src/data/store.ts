// The data store: the signed-in user's records, kept current by one live query per table,
// plus the write operations. Framework-free; screens read it through useSyncExternalStore.
//
//   const db = await openLocalDatabase(user.id);          // ./database (loads the client)
//   const store = createDataStore({ db, user });
//   store.subscribe(listener) -> unsubscribe
//   store.getSnapshot()       -> Snapshot (same object until something changes)
//   store.createNote({...}), store.renameNotebook(id, name), ...  (see WriteOperations)
//   store.updateStatus({ sync, queue })   // for the sync connector; no rebuild of records
//   store.onClose(fn)                     // extra teardown (status listener, document watches)
//   store.close()
//
// Every query result replaces its table's raw rows and rebuilds all records; a change of the
// interface language rebuilds them too. Rules of the write operations read the records of
// the latest rebuild.
import {
  getLanguage,
  getLanguageChoice,
  isLanguageChoice,
  setLanguageChoice,
  subscribeLanguage,
} from '../i18n/language';
import type { StoreDatabase } from './database';
import { buildRecords, type JsonValue, type Records, type SessionUser } from './records';
import { emptyTables, WATCH_QUERIES, type RawTables, type WatchedTable } from './rows';
import { emptyQueue, INITIAL_SYNC, type QueueView, type Snapshot, type SyncState } from './snapshot';
import { createWriteOperations, type WriteOperations } from './writes';

export interface DataStoreOptions {
  db: StoreDatabase;
  user: SessionUser;
  /** Current time; tests fix it. */
  now?: () => Date;
  newId?: () => string;
  /** How long createNote waits for a first notebook to arrive by sync. */
  notebookWaitMs?: number;
  /** How long a new note may take to show in the records. */
  noteWaitMs?: number;
  /** Minimum time between two runs of one live query. */
  throttleMs?: number;
}

export interface DataStore extends WriteOperations {
  readonly user: SessionUser;
  readonly db: StoreDatabase;
  subscribe(listener: () => void): () => void;
  getSnapshot(): Snapshot;
  /** The records of the latest rebuild (what the write rules check against). */
  getRecords(): Records;
  /** Resolves with the first defined result of `test`, tested now and after every rebuild;
   *  undefined after `timeoutMs` or when the store closes. */
  waitFor<T>(test: (records: Records) => T | undefined, timeoutMs: number): Promise<T | undefined>;
  /** Replaces the sync state and/or queue view; the records stay as they are. */
  updateStatus(patch: { sync?: SyncState; queue?: QueueView }): void;
  onClose(cleanup: () => void): void;
  close(): void;
  readonly closed: boolean;
}

interface Waiter {
  check(): void;
  cancel(): void;
}

export function createDataStore(options: DataStoreOptions): DataStore {
  const { db, user } = options;
  const now = options.now ?? (() => new Date());
  const raw: RawTables = emptyTables();
  const listeners = new Set<() => void>();
  const waiters = new Set<Waiter>();
  const cleanups: (() => void)[] = [];
  const watches: AbortController[] = [];
  let closed = false;
  let lastLanguagePreference: JsonValue | undefined;

  let records = buildRecords(raw, { user, language: getLanguage() });
  let snapshot: Snapshot = { ...records, sync: INITIAL_SYNC, queue: emptyQueue() };

  function emit(): void {
    for (const listener of [...listeners]) listener();
  }

  function rebuild(): void {
    if (closed) return;
    records = buildRecords(raw, { user, language: getLanguage() });
    snapshot = { ...records, sync: snapshot.sync, queue: snapshot.queue };
    for (const waiter of [...waiters]) waiter.check();
    emit();
    followLanguagePreference();
  }

  // The "language" preference syncs between devices; when it arrives or changes, it becomes
  // this device's choice too (which rebuilds once more through the language listener).
  function followLanguagePreference(): void {
    const preference = records.preferences.language;
    if (preference === lastLanguagePreference) return;
    lastLanguagePreference = preference;
    if (isLanguageChoice(preference) && preference !== getLanguageChoice()) {
      setLanguageChoice(preference);
    }
  }

  for (const table of Object.keys(WATCH_QUERIES) as WatchedTable[]) {
    // One controller per query: a single shared signal would collect a dozen abort listeners.
    const watch = new AbortController();
    watches.push(watch);
    db.watchWithCallback(
      WATCH_QUERIES[table],
      [],
      {
        onResult: (result) => {
          if (closed) return;
          // The views only hold text, integer and null, which the row types cover.
          (raw as Record<WatchedTable, readonly unknown[]>)[table] = result.array;
          rebuild();
        },
        onError: (error) => {
          // The previous rows stay in place.
          console.error('[watch]', table, error);
        },
      },
      { signal: watch.signal, throttleMs: options.throttleMs },
    );
  }
  const unsubscribeLanguage = subscribeLanguage(rebuild);

  function waitFor<T>(
    test: (records: Records) => T | undefined,
    timeoutMs: number,
  ): Promise<T | undefined> {
    const first = test(records);
    if (first !== undefined || closed) return Promise.resolve(first);
    return new Promise((resolve) => {
      const finish = (value: T | undefined) => {
        waiters.delete(waiter);
        clearTimeout(timer);
        resolve(value);
      };
      const waiter: Waiter = {
        check: () => {
          const value = test(records);
          if (value !== undefined) finish(value);
        },
        cancel: () => finish(undefined),
      };
      const timer = setTimeout(() => finish(undefined), timeoutMs);
      waiters.add(waiter);
    });
  }

  const writes = createWriteOperations({
    db,
    userId: user.id,
    records: () => records,
    waitFor,
    now: () => now().toISOString(),
    newId: options.newId ?? (() => crypto.randomUUID()),
    notebookWaitMs: options.notebookWaitMs ?? 15_000,
    noteWaitMs: options.noteWaitMs ?? 5_000,
  });

  return {
    ...writes,
    user,
    db,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    getSnapshot: () => snapshot,
    getRecords: () => records,
    waitFor,
    updateStatus(patch) {
      if (closed) return;
      snapshot = { ...snapshot, ...patch };
      emit();
    },
    onClose(cleanup) {
      if (closed) cleanup();
      else cleanups.push(cleanup);
    },
    close() {
      if (closed) return;
      closed = true;
      for (const watch of watches) watch.abort();
      unsubscribeLanguage();
      for (const waiter of [...waiters]) waiter.cancel();
      for (const cleanup of cleanups.splice(0)) cleanup();
      listeners.clear();
    },
    get closed() {
      return closed;
    },
  };
}
