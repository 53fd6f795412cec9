import { describe, expect, it } from 'vitest';
import { buildIndex } from './searchIndex';
import { quickFind, recentNotes, recentSearches, withRecentSearch } from './quickFind';
import { records } from './testRecords';

describe('recent searches', () => {
  it.each([
    [undefined, 'a', ['a']],
    [['b', 'a'], 'a', ['a', 'b']],
    [['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'], 'i', ['i', 'a', 'b', 'c', 'd', 'e', 'f', 'g']],
    [['b', 7, null, 'b', ''], ' a ', ['a', 'b']],
    ['not a list', 'a', ['a']],
    [['a'], '   ', ['a']],
  ])('%j after %j', (stored, query, expected) => {
    expect(withRecentSearch(stored as never, query)).toEqual(expected);
  });

  it('reads at most eight distinct queries', () => {
    expect(recentSearches(['x', 'x', ...'abcdefghij'])).toEqual(['x', ...'abcdefg']);
  });
});

describe('the search window', () => {
  const r = records({
    notebooks: [
      { id: 'b1', name: 'Project Alpha' },
      { id: 'b2', name: 'Home' },
    ],
    tags: [
      { id: 't1', name: 'alphabet' },
      { id: 't2', name: 'beta' },
    ],
    notes: [
      { id: 'n1', title: 'Alpha plan', updated: '2026-01-03T00:00:00.000Z' },
      { id: 'n2', title: 'The Álpha team', updated: '2026-01-05T00:00:00.000Z' },
      { id: 'n3', title: 'Analphabet', updated: '2026-01-09T00:00:00.000Z' },
      { id: 'n4', title: 'alpha gone', trashed: '2026-01-02T00:00:00.000Z', updated: '2026-01-10T00:00:00.000Z' },
    ],
  });
  const index = buildIndex(r);

  it('finds notes, notebooks and tags by the start of a word of their names', () => {
    const found = quickFind({ live: index.live, notebooks: r.notebooks, tags: r.tags }, 'ALPH', 'en');
    expect(found.notes.map((n) => n.id)).toEqual(['n2', 'n1']);
    expect(found.notebooks.map((n) => n.id)).toEqual(['b1']);
    expect(found.tags.map((t) => t.id)).toEqual(['t1']);
    expect(quickFind({ live: index.live, notebooks: r.notebooks, tags: r.tags }, ' - ', 'en').notes).toEqual([]);
  });

  it('lists the most recently updated live notes', () => {
    expect(recentNotes(r.notes, 2).map((n) => n.id)).toEqual(['n3', 'n2']);
    expect(recentNotes(r.notes).map((n) => n.id)).toEqual(['n3', 'n2', 'n1']);
  });
});
