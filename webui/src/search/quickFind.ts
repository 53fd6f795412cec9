// The search window: what it lists before anything is typed, and the notes, notebooks and
// tags whose names match what is typed (a word of the normalised name starts with the
// normalised input).
import type { Note, Notebook, SavedSearch, Tag } from '../data/records';
import type { JsonValue } from '../data/records';
import { hasAtWordStart } from './match';
import { normalize } from './normalize';
import type { SearchEntry } from './searchIndex';

export const RECENT_SEARCHES_KEPT = 8;
export const RECENT_SEARCHES_SHOWN = 5;
export const RECENT_NOTES_SHOWN = 6;
export const NOTES_FOUND = 6;
export const NOTEBOOKS_FOUND = 4;
export const TAGS_FOUND = 4;

/** The stored list of recent searches (a preference written by other devices too). */
export function recentSearches(value: JsonValue | undefined): string[] {
  if (!Array.isArray(value)) return [];
  const list: string[] = [];
  for (const item of value) {
    if (typeof item === 'string' && item.trim() !== '' && !list.includes(item)) list.push(item);
  }
  return list.slice(0, RECENT_SEARCHES_KEPT);
}

/** The list after running `query`: it comes first, once, and the list keeps at most eight. */
export function withRecentSearch(value: JsonValue | undefined, query: string): string[] {
  const q = query.trim();
  const list = recentSearches(value).filter((item) => item !== q);
  if (q !== '') list.unshift(q);
  return list.slice(0, RECENT_SEARCHES_KEPT);
}

const newestFirst = (a: Note, b: Note) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0);

/** The most recently updated notes not in the trash. */
export function recentNotes(notes: readonly Note[], count = RECENT_NOTES_SHOWN): Note[] {
  const newest: Note[] = [];
  for (const note of notes) {
    if (note.trashedAt !== null) continue;
    if (newest.length === count && newestFirst(note, newest[count - 1]!) >= 0) continue;
    let at = newest.length;
    while (at > 0 && newestFirst(note, newest[at - 1]!) < 0) at--;
    newest.splice(at, 0, note);
    if (newest.length > count) newest.pop();
  }
  return newest;
}

export interface QuickFindResult {
  readonly notes: readonly Note[];
  readonly notebooks: readonly Notebook[];
  readonly tags: readonly Tag[];
}

export interface QuickFindSource {
  /** Entries of the notes not in the trash. */
  readonly live: readonly SearchEntry[];
  readonly notebooks: readonly Notebook[];
  readonly tags: readonly Tag[];
}

function byName<T extends { name: string }>(items: readonly T[], input: string, count: number, language: string): T[] {
  const collator = new Intl.Collator(language, { numeric: true, sensitivity: 'base' });
  return items
    .filter((item) => hasAtWordStart(` ${normalize(item.name)}`, input))
    .sort((a, b) => collator.compare(a.name, b.name))
    .slice(0, count);
}

export function quickFind(source: QuickFindSource, input: string, language: string): QuickFindResult {
  const needle = normalize(input);
  if (needle === '') return { notes: [], notebooks: [], tags: [] };
  const notes: Note[] = [];
  for (const entry of source.live) if (hasAtWordStart(entry.title, needle)) notes.push(entry.note);
  return {
    notes: notes.sort(newestFirst).slice(0, NOTES_FOUND),
    notebooks: byName(source.notebooks, needle, NOTEBOOKS_FOUND, language),
    tags: byName(source.tags, needle, TAGS_FOUND, language),
  };
}

/** Saved searches as the window lists them: by name. */
export function savedSearchesByName(searches: readonly SavedSearch[], language: string): SavedSearch[] {
  const collator = new Intl.Collator(language, { numeric: true, sensitivity: 'base' });
  return searches.slice().sort((a, b) => collator.compare(a.name, b.name));
}
