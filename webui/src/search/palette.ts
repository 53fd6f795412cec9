// The search window's rows: before anything is typed, recent searches, saved searches and
// recent notes; with input, "Search everywhere" followed by the notes, notebooks and tags whose
// names match. Arrows move through all rows as one list.
import type { JsonValue, Note, Notebook, SavedSearch, Tag } from '../data/records';
import {
  quickFind,
  recentNotes,
  recentSearches,
  savedSearchesByName,
  RECENT_SEARCHES_SHOWN,
} from './quickFind';
import type { SearchEntry } from './searchIndex';

export type PaletteRow =
  | { readonly kind: 'query'; readonly query: string }
  | { readonly kind: 'saved'; readonly search: SavedSearch }
  | { readonly kind: 'note'; readonly note: Note }
  | { readonly kind: 'notebook'; readonly notebook: Notebook }
  | { readonly kind: 'tag'; readonly tag: Tag };

export type PaletteSectionKey = 'recent' | 'saved' | 'recentNotes' | 'everywhere' | 'notes' | 'notebooks' | 'tags';

export interface PaletteSection {
  readonly key: PaletteSectionKey;
  readonly rows: readonly PaletteRow[];
}

export interface PaletteSource {
  readonly live: readonly SearchEntry[];
  readonly notes: readonly Note[];
  readonly notebooks: readonly Notebook[];
  readonly tags: readonly Tag[];
  readonly savedSearches: readonly SavedSearch[];
  readonly recentSearches: JsonValue | undefined;
}

export function paletteSections(source: PaletteSource, input: string, language: string): PaletteSection[] {
  const sections: PaletteSection[] = [];
  const add = (key: PaletteSectionKey, rows: PaletteRow[]) => {
    if (rows.length > 0) sections.push({ key, rows });
  };
  if (input.trim() === '') {
    add('recent', recentSearches(source.recentSearches).slice(0, RECENT_SEARCHES_SHOWN).map((query) => ({ kind: 'query', query })));
    add('saved', savedSearchesByName(source.savedSearches, language).map((search) => ({ kind: 'saved', search })));
    add('recentNotes', recentNotes(source.notes).map((note) => ({ kind: 'note', note })));
    return sections;
  }
  add('everywhere', [{ kind: 'query', query: input.trim() }]);
  const found = quickFind(source, input, language);
  add('notes', found.notes.map((note) => ({ kind: 'note', note })));
  add('notebooks', found.notebooks.map((notebook) => ({ kind: 'notebook', notebook })));
  add('tags', found.tags.map((tag) => ({ kind: 'tag', tag })));
  return sections;
}

/** The rows of all sections in order, as the arrows walk them. */
export function paletteRows(sections: readonly PaletteSection[]): PaletteRow[] {
  return sections.flatMap((s) => s.rows);
}

/** The selected row after an arrow press: -1 is none; moving past either end wraps. */
export function moveSelection(selected: number, delta: 1 | -1, count: number): number {
  if (count === 0) return -1;
  if (selected < 0) return delta > 0 ? 0 : count - 1;
  return (selected + delta + count) % count;
}
