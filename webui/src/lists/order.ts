// The order of note lists: by the "noteSort" preference (newest update, newest creation, or
// title in the interface language's natural, case- and accent-insensitive order), pinned
// notes first except in the trash and in search results; the trash always by update time.
import type { Note, Preferences } from '../data/records';
import type { Language } from '../i18n/language';

export type NoteSort = 'updated' | 'created' | 'title';

export function noteSortOf(preferences: Preferences): NoteSort {
  const value = preferences.noteSort;
  return value === 'created' || value === 'title' ? value : 'updated';
}

/** Newest first by an ISO time; ties by id so that the order never flickers. */
function byTimeDesc(key: 'updatedAt' | 'createdAt') {
  return (a: Note, b: Note) => {
    const x = a[key];
    const y = b[key];
    if (x !== y) return x < y ? 1 : -1;
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
  };
}

const byUpdated = byTimeDesc('updatedAt');
const byCreated = byTimeDesc('createdAt');

/**
 * The rank of every title in the language's collation. Comparing through the collator costs a
 * microsecond a pair, too slow for re-sorting ten thousand notes on every snapshot; so the
 * distinct titles are sorted once, new titles are put in place by binary search, and lists
 * sort by the remembered ranks.
 */
export interface TitleRanks {
  rankOf(notes: readonly Note[]): ReadonlyMap<string, number>;
}

/** Beyond this many new titles at once, sorting them all again is cheaper than inserting. */
const INSERT_LIMIT = 64;

export function createTitleRanks(language: Language): TitleRanks {
  const collator = new Intl.Collator(language, { numeric: true, sensitivity: 'base' });
  let sorted: string[] = [];
  let ranks = new Map<string, number>();

  function rerank() {
    ranks = new Map();
    for (let i = 0; i < sorted.length; i++) ranks.set(sorted[i]!, i);
  }

  return {
    rankOf(notes) {
      const fresh: string[] = [];
      const seen = new Set<string>();
      for (const note of notes) {
        const title = note.title;
        if (!ranks.has(title) && !seen.has(title)) {
          seen.add(title);
          fresh.push(title);
        }
      }
      if (fresh.length === 0) return ranks;
      if (fresh.length > INSERT_LIMIT || sorted.length > 4 * notes.length + 1024) {
        // Start over from the titles in use, which also forgets titles no longer there.
        sorted = [...new Set(notes.map((n) => n.title))].sort(collator.compare);
      } else {
        for (const title of fresh) {
          let lo = 0;
          let hi = sorted.length;
          while (lo < hi) {
            const mid = (lo + hi) >> 1;
            if (collator.compare(sorted[mid]!, title) <= 0) lo = mid + 1;
            else hi = mid;
          }
          sorted.splice(lo, 0, title);
        }
      }
      rerank();
      return ranks;
    },
  };
}

export interface OrderOptions {
  sort: NoteSort;
  /** Pinned notes first (not in the trash, not in search results). */
  pinnedFirst: boolean;
  /** Needed for the "title" order. */
  titles?: TitleRanks;
}

function titleComparator(ranks: ReadonlyMap<string, number>) {
  return (a: Note, b: Note) => {
    // Empty titles go last.
    const ea = a.title.trim() === '';
    const eb = b.title.trim() === '';
    if (ea !== eb) return ea ? 1 : -1;
    const d = ranks.get(a.title)! - ranks.get(b.title)!;
    return d !== 0 ? d : byUpdated(a, b);
  };
}

/** A new array of `notes` in list order. */
export function orderNotes(notes: readonly Note[], options: OrderOptions): Note[] {
  let compare: (a: Note, b: Note) => number;
  if (options.sort === 'title' && options.titles) compare = titleComparator(options.titles.rankOf(notes));
  else compare = options.sort === 'created' ? byCreated : byUpdated;
  const ordered = notes.slice().sort(compare);
  if (!options.pinnedFirst) return ordered;
  const pinned: Note[] = [];
  const rest: Note[] = [];
  for (const note of ordered) (note.pinnedAt !== null ? pinned : rest).push(note);
  return pinned.length === 0 ? ordered : pinned.concat(rest);
}
