// The first note list kept between starts, so that a start paints the user's list as soon as
// the session is known instead of after the local database has opened (most of a cold start).
// One localStorage entry, for one user only: it is read only for that user, removed on
// sign-out and when someone else signs in, and it holds only what the first rows show.
// Written from the database's list only, never from the cached rows themselves.
import type { Note, NoteSummary } from './records';
import { NOTE_PREVIEW_ROWS } from './rows';
import type { Snapshot } from './snapshot';

export const FIRST_LIST_KEY = 'notes:first-list';
/** Raised when the stored shape changes: an entry of another version is ignored. */
export const FIRST_LIST_VERSION = 1;
/** A list row shows one line of the snippet; longer ones are cut when kept. */
export const SNIPPET_KEPT = 200;
/** Minimum time between two writes of the entry (a title being typed changes the list often). */
export const FIRST_LIST_WRITE_MS = 2_000;
/** A change is written this long after it, so that changes arriving together are written once. */
export const FIRST_LIST_SETTLE_MS = 250;

type KeyValue = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

function cut(text: string, length: number): string {
  if (text.length <= length) return text;
  // Not half a surrogate pair at the end.
  const end = /[\uD800-\uDBFF]/.test(text.charAt(length - 1)) ? length - 1 : length;
  return text.slice(0, end);
}

/** The entry for `list`, in the row shape of the preview query. */
export function serializeFirstList(userId: string, list: readonly NoteSummary[]): string {
  const rows = list.slice(0, NOTE_PREVIEW_ROWS).map((note) => ({
    id: note.id,
    title: note.title,
    snippet: cut(note.snippet, SNIPPET_KEPT),
    updated_at: note.updatedAt,
  }));
  return JSON.stringify({ v: FIRST_LIST_VERSION, user: userId, rows });
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The list kept for `userId`; null for no entry, a damaged one, another version or another user. */
export function parseFirstList(raw: string | null, userId: string): NoteSummary[] | null {
  if (raw === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!isObject(value) || value.v !== FIRST_LIST_VERSION || value.user !== userId) return null;
  const { rows } = value;
  if (!Array.isArray(rows) || rows.length > NOTE_PREVIEW_ROWS) return null;
  const list: NoteSummary[] = [];
  const ids = new Set<string>();
  for (const row of rows) {
    if (!isObject(row)) return null;
    const { id, title, snippet, updated_at: updatedAt } = row;
    // Ids are the rows' keys on screen, where the database's rows take their place.
    if (typeof id !== 'string' || id === '' || ids.has(id)) return null;
    if (typeof title !== 'string' || typeof snippet !== 'string' || typeof updatedAt !== 'string') return null;
    ids.add(id);
    list.push({ id, title, snippet, updatedAt });
  }
  return list;
}

/** The first `limit` notes of the list screen (live notes, newest first; equal times keep their
 *  order), without sorting all of them. */
export function firstNotes(notes: readonly Note[], limit: number = NOTE_PREVIEW_ROWS): NoteSummary[] {
  const top: Note[] = [];
  for (const note of notes) {
    if (note.trashedAt !== null) continue;
    if (top.length === limit && note.updatedAt <= top[top.length - 1]!.updatedAt) continue;
    let at = top.length;
    while (at > 0 && top[at - 1]!.updatedAt < note.updatedAt) at -= 1;
    top.splice(at, 0, note);
    if (top.length > limit) top.pop();
  }
  return top.map(({ id, title, snippet, updatedAt }) => ({ id, title, snippet, updatedAt }));
}

/** The list a snapshot holds from the database, or null while it has none (or only the cached one). */
export function databaseList(snapshot: Snapshot): readonly NoteSummary[] | null {
  if (snapshot.notesLoaded) return firstNotes(snapshot.notes);
  return snapshot.listCached ? null : snapshot.notePreview;
}

export interface FirstListCache {
  /** The list kept for this user, or null; an entry not usable for this user is removed. */
  read(userId: string): NoteSummary[] | null;
  /** Keeps the entry up to date with the store's list until forget() or the store's close. */
  follow(store: FollowedStore, userId: string): void;
  /** Removes the entry and writes it no more in this page (sign-out). */
  forget(): void;
}

export interface FollowedStore {
  subscribe(listener: () => void): () => void;
  getSnapshot(): Snapshot;
  onClose(cleanup: () => void): void;
}

export interface FirstListOptions {
  writeMs?: number;
  settleMs?: number;
  /** Calls back when the page goes away; returns the unsubscribe. */
  onPageHide?: (callback: () => void) => () => void;
}

function browserPageHide(callback: () => void): () => void {
  if (typeof addEventListener !== 'function') return () => {};
  addEventListener('pagehide', callback);
  return () => removeEventListener('pagehide', callback);
}

export function firstListCache(storage: KeyValue | null, options: FirstListOptions = {}): FirstListCache {
  const writeMs = options.writeMs ?? FIRST_LIST_WRITE_MS;
  const settleMs = options.settleMs ?? FIRST_LIST_SETTLE_MS;
  let forgotten = false;
  // What the entry holds as far as this page knows; an unchanged list is not written again.
  let stored: string | null = null;
  let stopFollowing = () => {};

  function remove(): void {
    stored = null;
    try {
      storage?.removeItem(FIRST_LIST_KEY);
    } catch {
      // Nothing to do: without storage there is no entry either.
    }
  }

  return {
    read(userId) {
      let raw: string | null;
      try {
        raw = storage?.getItem(FIRST_LIST_KEY) ?? null;
      } catch {
        return null;
      }
      const list = parseFirstList(raw, userId);
      if (list === null && raw !== null) remove();
      else stored = raw;
      return list;
    },

    follow(store, userId) {
      stopFollowing();
      if (forgotten || !storage) return;
      let shown: unknown = null;
      let pending = false;
      let timer: ReturnType<typeof setTimeout> | undefined;
      let lastWrite = -Infinity;

      const write = () => {
        clearTimeout(timer);
        timer = undefined;
        if (!pending || forgotten) return;
        pending = false;
        lastWrite = Date.now();
        const list = databaseList(store.getSnapshot());
        if (list === null) return;
        const entry = serializeFirstList(userId, list);
        if (entry === stored) return;
        try {
          storage.setItem(FIRST_LIST_KEY, entry);
          stored = entry;
        } catch {
          // Storage full or refused: no older list either; the next start waits for the database.
          remove();
        }
      };

      const changed = () => {
        const snapshot = store.getSnapshot();
        const source = snapshot.notesLoaded ? snapshot.notes : snapshot.listCached ? null : snapshot.notePreview;
        if (source === null || source === shown) return;
        shown = source;
        pending = true;
        if (timer === undefined) {
          timer = setTimeout(write, Math.max(settleMs, lastWrite + writeMs - Date.now()));
        }
      };

      const unsubscribe = store.subscribe(changed);
      const unsubscribeHide = (options.onPageHide ?? browserPageHide)(write);
      const stop = () => {
        clearTimeout(timer);
        timer = undefined;
        unsubscribe();
        unsubscribeHide();
      };
      stopFollowing = stop;
      store.onClose(stop);
      changed();
    },

    forget() {
      forgotten = true;
      stopFollowing();
      remove();
    },
  };
}
