import { describe, expect, it } from 'vitest';
import { buildIndex } from './searchIndex';
import { moveSelection, paletteSections } from './palette';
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

describe('the search window rows', () => {
  const r = records({
    notebooks: [{ id: 'b1', name: 'Plans' }],
    tags: [{ id: 't1', name: 'planning' }],
    notes: [
      { id: 'n1', title: 'Plan A', updated: '2026-01-03T00:00:00.000Z' },
      { id: 'n2', title: 'Other', updated: '2026-01-05T00:00:00.000Z' },
    ],
  });
  const source = {
    live: buildIndex(r).live,
    notes: r.notes,
    notebooks: r.notebooks,
    tags: r.tags,
    savedSearches: [
      { id: 's2', name: 'Work', query: 'notebook:work', createdAt: '' },
      { id: 's1', name: 'Todo', query: 'todo:*', createdAt: '' },
    ],
    recentSearches: ['a', 'b', 'c', 'd', 'e', 'f'],
  };
  const shape = (input: string) =>
    paletteSections(source, input, 'en').map((s) => [
      s.key,
      s.rows.map((row) => (row.kind === 'query' ? row.query : row.kind === 'saved' ? row.search.id : row.kind === 'note' ? row.note.id : row.kind === 'notebook' ? row.notebook.id : row.tag.id)),
    ]);

  it.each([
    ['', [['recent', ['a', 'b', 'c', 'd', 'e']], ['saved', ['s1', 's2']], ['recentNotes', ['n2', 'n1']]]],
    [' plan ', [['everywhere', ['plan']], ['notes', ['n1']], ['notebooks', ['b1']], ['tags', ['t1']]]],
    ['zzz', [['everywhere', ['zzz']]]],
  ])('for %j', (input, expected) => {
    expect(shape(input)).toEqual(expected);
  });

  it.each([
    [-1, 1, 3, 0],
    [-1, -1, 3, 2],
    [0, 1, 3, 1],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [0, 1, 0, -1],
  ] as const)('from %d by %d of %d rows goes to %d', (selected, delta, count, expected) => {
    expect(moveSelection(selected, delta, count)).toBe(expected);
  });
});
