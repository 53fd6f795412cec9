// The data store: the signed-in user's records, kept current by one live query per table,
// plus the write operations. Framework-free; screens read it through useSyncExternalStore.
//
//   const db = await openLocalDatabase(user.id);          // ./database (loads the client)
//   const store = createDataStore({ db, user });
//   store.subscribe(listener) -> unsubscribe
//   store.getSnapshot()       -> Snapshot (same object until something changes)
//   store.createNote({...}), store.renameNotebook(id, name), ...  (see WriteOperations)
//   store.loadDoc(noteId)                  // the note's Yjs document (made once, kept)
//   store.updateDerived(noteId, derived)   // the note's derived columns, one statement
//   store.updateStatus({ sync, queue })   // for the sync connector; no rebuild of records
//   store.onClose(fn)                     // extra teardown (status listener, document watches)
//   store.close()
//
// Every query result replaces its table's raw rows and rebuilds the records of that table
// (the other parts stay the same objects); a change of the interface language rebuilds the
// parts that depend on it. Rules of the write operations read the records of the latest
// rebuild. Before the notes table arrives, which takes seconds on a large account, a short
// query reads what the first note list shows (snapshot.notePreview).
//
// The database may also be given while it still opens (a promise), together with the first
// list kept from the last start: the store then shows that list at once (listCached), and
// its queries and writes wait for the database.
import {
  getLanguage,
  getLanguageChoice,
  isLanguageChoice,
  setLanguageChoice,
  subscribeLanguage,
} from '../i18n/language';
import type { StoreDatabase } from './database';
import type * as Y from 'yjs';
import type { Derived, DeriveContext } from '../editor/derive';
import { eventDateText } from '../editor/dateText';
import { translate } from '../i18n/texts';
import { createDocuments } from '../editor/documents';
import { moveEventToDay, tickEventTask } from '../editor/documentEdits';
import { updateDerived } from '../editor/updateDerived';
import { mark } from './milestones';
import {
  buildNoteSummaries,
  createRecordsBuilder,
  type JsonValue,
  type NoteSummary,
  type Records,
  type SessionUser,
} from './records';
import {
  emptyTables,
  NOTE_PREVIEW_QUERY,
  NOTE_PREVIEW_ROWS,
  WATCH_QUERIES,
  type NoteRow,
  type RawTables,
  type WatchedTable,
} from './rows';
import { emptyQueue, INITIAL_SYNC, type QueueView, type Snapshot, type SyncState } from './snapshot';
import { createWriteOperations, type WriteOperations } from './writes';

/** The page's file uploads: their entries and last failure, shown in the queue view. */
export interface UploadsStatus {
  files: QueueView['files'];
  lastError: QueueView['lastError'];
}

export interface DataStoreOptions {
  /** The database, or its opening: queries and writes wait for it. */
  db: StoreDatabase | Promise<StoreDatabase>;
  user: SessionUser;
  /** The first list kept from the last start, shown until the database's list arrives. */
  cachedList?: readonly NoteSummary[] | null;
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
  /** The note's collaborative document, made from its stored updates once and kept. */
  loadDoc(noteId: string): Promise<Y.Doc>;
  /** Writes the note's derived columns (`updated_at` moves only when text or to-dos changed). */
  updateDerived(noteId: string, derived: Derived): Promise<void>;
  /** Ticks the task item around an event's date chip; false when the event has none. */
  tickEventTask(noteId: string, eventId: string, done: boolean): Promise<boolean>;
  /** Moves an event to another day (YYYY-MM-DD), keeping its time. */
  moveEventToDay(noteId: string, eventId: string, day: string): Promise<boolean>;
  /** Replaces the sync state, the queue view and/or the file uploads of the queue view; the
   *  records stay as they are. */
  updateStatus(patch: { sync?: SyncState; queue?: QueueView; uploads?: UploadsStatus }): void;
  onClose(cleanup: () => void): void;
  close(): void;
  readonly closed: boolean;
}

interface Waiter {
  check(): void;
  cancel(): void;
}

/** A database that runs every call once `open` has resolved, in the order the calls were made
 *  (the preview must reach the database before the live queries). */
export function databaseWhenOpen(open: Promise<StoreDatabase>): StoreDatabase {
  return {
    getAll: <T>(sql: string, parameters?: unknown[]) => open.then((db) => db.getAll<T>(sql, parameters)),
    getOptional: <T>(sql: string, parameters?: unknown[]) =>
      open.then((db) => db.getOptional<T>(sql, parameters)),
    execute: (sql, parameters) => open.then((db) => db.execute(sql, parameters)),
    writeTransaction: (callback, lockTimeout) => open.then((db) => db.writeTransaction(callback, lockTimeout)),
    watchWithCallback(sql, parameters, handler, watchOptions) {
      open.then(
        (db) => {
          if (!watchOptions?.signal?.aborted) db.watchWithCallback(sql, parameters, handler, watchOptions);
        },
        // The start reports a database that cannot be opened; the rows stay as they are.
        () => {},
      );
    },
  };
}

function isPromise<T>(value: T | Promise<T>): value is Promise<T> {
  return typeof (value as { then?: unknown }).then === 'function';
}

export function createDataStore(options: DataStoreOptions): DataStore {
  const { user } = options;
  const db = isPromise(options.db) ? databaseWhenOpen(options.db) : options.db;
  const now = options.now ?? (() => new Date());
  const raw: RawTables = emptyTables();
  const listeners = new Set<() => void>();
  const waiters = new Set<Waiter>();
  const cleanups: (() => void)[] = [];
  const watches: AbortController[] = [];
  let closed = false;
  let lastLanguagePreference: JsonValue | undefined;

  const build = createRecordsBuilder(user);
  let records = build(raw, getLanguage());
  let notesLoaded = false;
  let notePreview: readonly NoteSummary[] | null = options.cachedList ?? null;
  let listCached = notePreview !== null;
  let snapshot: Snapshot = {
    ...records,
    sync: INITIAL_SYNC,
    queue: emptyQueue(),
    notesLoaded,
    notePreview,
    listCached,
  };

  function emit(): void {
    for (const listener of [...listeners]) listener();
  }

  function rebuild(): void {
    if (closed) return;
    records = build(raw, getLanguage());
    snapshot = { ...records, sync: snapshot.sync, queue: snapshot.queue, notesLoaded, notePreview, listCached };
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

  // The preview goes first: the database runs one query at a time, and the full notes query
  // would hold the first list back for as long as it reads.
  void db
    .getAll<NoteRow>(NOTE_PREVIEW_QUERY, [NOTE_PREVIEW_ROWS])
    .then(
      (rows) => {
        if (closed || notesLoaded) return;
        notePreview = buildNoteSummaries(rows);
        listCached = false;
        snapshot = { ...snapshot, notePreview, listCached };
        mark('fq:preview');
        emit();
      },
      (error: unknown) => {
        // The list (or the cached one) waits for the notes query instead.
        console.error('[preview]', error);
      },
    );
  // Queued behind the preview, and set up at once: set up later, while the page was already
  // writing, the upload-queue watch was seen to miss a change and leave a stale count.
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
          if (table === 'notes' && !notesLoaded) {
            notesLoaded = true;
            notePreview = null;
            listCached = false;
            mark('fq:notes');
          }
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

  let syncQueue: QueueView = snapshot.queue;
  let uploads: UploadsStatus = { files: [], lastError: null };

  const isoNow = () => now().toISOString();
  const documents = createDocuments({
    db,
    userId: user.id,
    ownerOf(noteId) {
      const note = records.notes.find((n) => n.id === noteId);
      if (!note) return user.id;
      return records.notebooks.find((nb) => nb.id === note.notebookId)?.ownerId ?? note.ownerId;
    },
    now: isoNow,
    newId: options.newId ?? (() => crypto.randomUUID()),
  });
  cleanups.push(() => documents.close());
  const editContext = {
    loadDoc: documents.loadDoc,
    note: (noteId: string) => records.notes.find((n) => n.id === noteId),
    updateDerived: (noteId: string, derived: Derived) => updateDerived(db, isoNow(), noteId, derived),
    // As the editor derives them, in the interface's language at the moment of the change.
    derive: (): DeriveContext => {
      const lang = getLanguage();
      return {
        noteTitle: (id) => {
          const linked = records.notes.find((n) => n.id === id);
          return linked ? linked.title || translate(lang, 'note.untitled') : null;
        },
        unavailableNote: translate(lang, 'note.unavailable'),
        eventText: (attrs) => eventDateText(attrs, { lang, form: 'absolute' }),
      };
    },
  };

  return {
    ...writes,
    user,
    db,
    loadDoc: documents.loadDoc,
    updateDerived: editContext.updateDerived,
    tickEventTask: (noteId, eventId, done) => tickEventTask(editContext, noteId, eventId, done),
    moveEventToDay: (noteId, eventId, day) => moveEventToDay(editContext, noteId, eventId, day),
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    getSnapshot: () => snapshot,
    getRecords: () => records,
    waitFor,
    updateStatus({ sync, queue, uploads: nextUploads }) {
      if (closed) return;
      if (queue) syncQueue = queue;
      if (nextUploads) uploads = nextUploads;
      // The connector's own error comes first; an upload's shows while the sync is well.
      const merged: QueueView = { ...syncQueue, files: uploads.files, lastError: syncQueue.lastError ?? uploads.lastError };
      snapshot = { ...snapshot, ...(sync ? { sync } : {}), queue: merged };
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
