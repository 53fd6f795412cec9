import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  FIRST_LIST_KEY,
  FIRST_LIST_VERSION,
  firstListCache,
  firstNotes,
  parseFirstList,
  serializeFirstList,
  SNIPPET_KEPT,
  type FollowedStore,
} from './listCache';
import type { Note, NoteSummary } from './records';
import { NOTE_PREVIEW_ROWS } from './rows';
import { emptyQueue, INITIAL_SYNC, type Snapshot } from './snapshot';

const ROW = { id: 'n1', title: 'Groceries', snippet: 'milk, bread', updated_at: '2026-01-02T10:00:00Z' };
const SUMMARY: NoteSummary = { id: 'n1', title: 'Groceries', snippet: 'milk, bread', updatedAt: '2026-01-02T10:00:00Z' };

function entry(fields: Record<string, unknown>): string {
  return JSON.stringify({ v: FIRST_LIST_VERSION, user: 'u1', rows: [ROW], ...fields });
}

describe('the kept first list', () => {
  it.each<[string, string | null, NoteSummary[] | null]>([
    ['a good entry', entry({}), [SUMMARY]],
    ['an empty list (an account without notes)', entry({ rows: [] }), []],
    ['no entry', null, null],
    ['text that is no JSON', '{"v":1,"user":"u1","rows":[', null],
    ['JSON null', 'null', null],
    ['an array', '[]', null],
    ['another user', entry({ user: 'u2' }), null],
    ['no user', entry({ user: undefined }), null],
    ['an older version', entry({ v: FIRST_LIST_VERSION - 1 }), null],
    ['a newer version', entry({ v: FIRST_LIST_VERSION + 1 }), null],
    ['the version as text', entry({ v: String(FIRST_LIST_VERSION) }), null],
    ['no rows', entry({ rows: undefined }), null],
    ['rows that are no list', entry({ rows: { 0: ROW } }), null],
    ['more rows than a start shows', entry({ rows: Array.from({ length: NOTE_PREVIEW_ROWS + 1 }, (_, i) => ({ ...ROW, id: `n${i}` })) }), null],
    ['a row that is no object', entry({ rows: [ROW, 'n2'] }), null],
    ['a row without id', entry({ rows: [{ ...ROW, id: undefined }] }), null],
    ['an empty id', entry({ rows: [{ ...ROW, id: '' }] }), null],
    ['an id twice', entry({ rows: [ROW, { ...ROW, title: 'Other' }] }), null],
    ['a title that is no text', entry({ rows: [{ ...ROW, title: null }] }), null],
    ['a missing snippet', entry({ rows: [{ ...ROW, snippet: undefined }] }), null],
    ['a time as a number', entry({ rows: [{ ...ROW, updated_at: 1767348000000 }] }), null],
  ])('reads %s for u1', (_, raw, expected) => {
    expect(parseFirstList(raw, 'u1')).toEqual(expected);
  });

  it('reads back what it wrote, in the row shape of the preview query, for that user only', () => {
    const list: NoteSummary[] = [SUMMARY, { id: 'n2', title: '', snippet: '', updatedAt: '2026-01-01T00:00:00Z' }];
    const raw = serializeFirstList('u1', list);
    expect(JSON.parse(raw)).toEqual({
      v: FIRST_LIST_VERSION,
      user: 'u1',
      rows: [ROW, { id: 'n2', title: '', snippet: '', updated_at: '2026-01-01T00:00:00Z' }],
    });
    expect(parseFirstList(raw, 'u1')).toEqual(list);
    expect(parseFirstList(raw, 'u2')).toBeNull();
  });

  it('keeps the rows a start shows and one line of a long snippet, never half a character', () => {
    const many = Array.from({ length: 50 }, (_, i) => ({ ...SUMMARY, id: `m${i}` }));
    const long = { ...SUMMARY, snippet: `${'a'.repeat(SNIPPET_KEPT - 1)}😀 and more` };
    const kept = parseFirstList(serializeFirstList('u1', [long, ...many]), 'u1')!;
    expect(kept).toHaveLength(NOTE_PREVIEW_ROWS);
    expect(kept[0]!.snippet).toBe('a'.repeat(SNIPPET_KEPT - 1));
  });
});

function note(id: string, updatedAt: string, trashedAt: string | null = null): Note {
  return {
    id,
    notebookId: 'b1',
    ownerId: 'u1',
    title: `Title ${id}`,
    snippet: `Snippet ${id}`,
    plainText: '',
    wordCount: 0,
    charCount: 0,
    contentBytes: 0,
    hasTodoOpen: false,
    hasTodoDone: false,
    thumbnailAttachmentId: null,
    source: 'app',
    sourceUrl: null,
    isTemplate: false,
    pinnedAt: null,
    createdAt: updatedAt,
    updatedAt,
    updatedBy: null,
    trashedAt,
    events: [],
  };
}

describe('first notes of the list', () => {
  it('takes the newest live notes, equal times in their order, as the list screen sorts them', () => {
    const notes = [
      note('a', '2026-01-03'),
      note('b', '2026-01-05'),
      note('gone', '2026-01-09', '2026-01-10'),
      note('c', '2026-01-03'),
      note('d', '2026-01-01'),
      note('e', '2026-01-04'),
      note('f', '2026-01-03'),
    ];
    expect(firstNotes(notes, 4).map((n) => n.id)).toEqual(['b', 'e', 'a', 'c']);
    expect(firstNotes(notes, 10).map((n) => n.id)).toEqual(['b', 'e', 'a', 'c', 'f', 'd']);
    expect(firstNotes(notes, 1)[0]).toEqual({ id: 'b', title: 'Title b', snippet: 'Snippet b', updatedAt: '2026-01-05' });
  });

  it('agrees with a full sort on a larger account', () => {
    const notes = Array.from({ length: 500 }, (_, i) =>
      note(`n${i}`, `2026-01-${String((i * 7919) % 28 + 1).padStart(2, '0')}`, i % 11 === 0 ? '2026-02-01' : null),
    );
    const sorted = notes
      .filter((n) => n.trashedAt === null)
      .sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
    expect(firstNotes(notes).map((n) => n.id)).toEqual(sorted.slice(0, NOTE_PREVIEW_ROWS).map((n) => n.id));
  });
});

function memoryStorage(entries: Record<string, string> = {}) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    getItem: vi.fn((k: string) => map.get(k) ?? null),
    setItem: vi.fn((k: string, v: string) => void map.set(k, v)),
    removeItem: vi.fn((k: string) => void map.delete(k)),
  };
}

/** A store whose snapshot the test sets; only the parts the cache reads matter. */
function fakeStore(initial: Partial<Snapshot>) {
  const listeners = new Set<() => void>();
  const closers: (() => void)[] = [];
  let snapshot = {
    notes: [],
    sync: INITIAL_SYNC,
    queue: emptyQueue(),
    notesLoaded: false,
    notePreview: null,
    listCached: false,
    ...initial,
  } as unknown as Snapshot;
  const store: FollowedStore = {
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getSnapshot: () => snapshot,
    onClose: (cleanup) => closers.push(cleanup),
  };
  return {
    store,
    set(patch: Partial<Snapshot>) {
      snapshot = { ...snapshot, ...patch };
      for (const listener of [...listeners]) listener();
    },
    close: () => closers.splice(0).forEach((c) => c()),
    listeners,
  };
}

function pageHide() {
  const callbacks = new Set<() => void>();
  return {
    onPageHide: (callback: () => void) => {
      callbacks.add(callback);
      return () => callbacks.delete(callback);
    },
    hide: () => [...callbacks].forEach((c) => c()),
  };
}

const preview = (...ids: string[]): NoteSummary[] => ids.map((id) => ({ ...SUMMARY, id }));
const kept = (storage: ReturnType<typeof memoryStorage>) =>
  parseFirstList(storage.map.get(FIRST_LIST_KEY) ?? null, 'u1')?.map((n) => n.id) ?? null;

describe('keeping the first list', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    ['another user', serializeFirstList('u2', preview('x'))],
    ['a damaged entry', '{"v":1,'],
    ['an old version', entry({ v: 0 })],
  ])('removes the entry of %s when reading', (_, raw) => {
    const storage = memoryStorage({ [FIRST_LIST_KEY]: raw, other: 'stays' });
    expect(firstListCache(storage).read('u1')).toBeNull();
    expect(storage.map.has(FIRST_LIST_KEY)).toBe(false);
    expect(storage.map.get('other')).toBe('stays');
  });

  it('reads the entry of this user and leaves it', () => {
    const storage = memoryStorage({ [FIRST_LIST_KEY]: entry({}) });
    expect(firstListCache(storage).read('u1')).toEqual([SUMMARY]);
    expect(storage.removeItem).not.toHaveBeenCalled();
  });

  it('writes nothing from the cached rows, then the database list once it arrives', () => {
    const storage = memoryStorage({ [FIRST_LIST_KEY]: serializeFirstList('u1', preview('old')) });
    const cache = firstListCache(storage, { onPageHide: pageHide().onPageHide });
    const list = cache.read('u1');
    const s = fakeStore({ notePreview: list, listCached: true });
    cache.follow(s.store, 'u1');
    vi.advanceTimersByTime(10_000);
    expect(storage.setItem).not.toHaveBeenCalled();

    s.set({ notePreview: preview('n2', 'n1'), listCached: false });
    expect(storage.setItem).not.toHaveBeenCalled(); // written a moment later, with what follows
    vi.advanceTimersByTime(250);
    expect(kept(storage)).toEqual(['n2', 'n1']);

    s.set({ notesLoaded: true, notePreview: null, notes: [note('n3', '2026-02-01'), note('n1', '2026-01-01')] });
    vi.advanceTimersByTime(2_000);
    expect(kept(storage)).toEqual(['n3', 'n1']);
  });

  it('writes the same list only once', () => {
    const storage = memoryStorage({ [FIRST_LIST_KEY]: serializeFirstList('u1', preview('n1')) });
    const cache = firstListCache(storage, { onPageHide: pageHide().onPageHide });
    const s = fakeStore({ notePreview: cache.read('u1'), listCached: true });
    cache.follow(s.store, 'u1');
    s.set({ notePreview: preview('n1'), listCached: false }); // the database agrees
    vi.advanceTimersByTime(5_000);
    const same = { ...note('n1', SUMMARY.updatedAt), title: SUMMARY.title, snippet: SUMMARY.snippet };
    s.set({ notesLoaded: true, notePreview: null, notes: [same, note('old', '2025-01-01', '2025-02-01')] });
    vi.advanceTimersByTime(5_000);
    expect(storage.setItem).not.toHaveBeenCalled();
  });

  it('writes at most every two seconds while a title is typed, and what is left when the page goes', () => {
    const storage = memoryStorage();
    const page = pageHide();
    const cache = firstListCache(storage, page);
    const s = fakeStore({ notesLoaded: true });
    cache.follow(s.store, 'u1');
    for (let i = 0; i < 25; i++) {
      s.set({ notes: [note(`n${i}`, `2026-03-01T00:00:${String(i).padStart(2, '0')}Z`)] });
      vi.advanceTimersByTime(400);
    }
    // 10 s of changes every 400 ms
    expect(storage.setItem.mock.calls.length).toBeGreaterThanOrEqual(4);
    expect(storage.setItem.mock.calls.length).toBeLessThanOrEqual(6);
    s.set({ notes: [note('last', '2026-03-02')] });
    page.hide();
    expect(kept(storage)).toEqual(['last']);
    const writes = storage.setItem.mock.calls.length;
    page.hide(); // nothing pending
    vi.advanceTimersByTime(10_000);
    expect(storage.setItem).toHaveBeenCalledTimes(writes);
  });

  it('removes the entry on sign-out and writes it no more, even with a change pending', () => {
    const storage = memoryStorage();
    const page = pageHide();
    const cache = firstListCache(storage, page);
    const s = fakeStore({ notesLoaded: true, notes: [note('n1', '2026-01-01')] });
    cache.follow(s.store, 'u1');
    vi.advanceTimersByTime(250);
    expect(kept(storage)).toEqual(['n1']);

    s.set({ notes: [note('n2', '2026-01-02')] });
    cache.forget();
    expect(storage.map.has(FIRST_LIST_KEY)).toBe(false);
    // The local database is emptied after the sign-out, which the list follows.
    s.set({ notes: [] });
    page.hide();
    vi.advanceTimersByTime(10_000);
    cache.follow(s.store, 'u1');
    s.set({ notes: [note('n3', '2026-01-03')] });
    vi.advanceTimersByTime(10_000);
    expect(storage.map.has(FIRST_LIST_KEY)).toBe(false);
    expect(s.listeners.size).toBe(0);
  });

  it('stops with the store', () => {
    const storage = memoryStorage();
    const cache = firstListCache(storage, pageHide());
    const s = fakeStore({ notesLoaded: true, notes: [note('n1', '2026-01-01')] });
    cache.follow(s.store, 'u1');
    s.close();
    vi.advanceTimersByTime(10_000);
    expect(storage.setItem).not.toHaveBeenCalled();
    expect(s.listeners.size).toBe(0);
  });

  it('leaves no older list behind when the new one cannot be written', () => {
    const storage = memoryStorage({ [FIRST_LIST_KEY]: serializeFirstList('u1', preview('old')) });
    storage.setItem.mockImplementation(() => {
      throw new Error('quota');
    });
    const cache = firstListCache(storage, pageHide());
    const s = fakeStore({ notePreview: cache.read('u1'), listCached: true });
    cache.follow(s.store, 'u1');
    s.set({ notePreview: preview('new'), listCached: false });
    vi.advanceTimersByTime(250);
    expect(storage.map.has(FIRST_LIST_KEY)).toBe(false);
  });

  it('never throws when the storage refuses', () => {
    const refusing = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('quota');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    };
    const cache = firstListCache(refusing, pageHide());
    expect(cache.read('u1')).toBeNull();
    const s = fakeStore({ notesLoaded: true, notes: [note('n1', '2026-01-01')] });
    cache.follow(s.store, 'u1');
    expect(() => vi.advanceTimersByTime(1_000)).not.toThrow();
    expect(() => cache.forget()).not.toThrow();
  });
});
