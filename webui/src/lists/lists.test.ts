import { describe, expect, it } from 'vitest';
import type { Note } from '../data/records';
import { records } from '../search/testRecords';
import { createTitleRanks, noteSortOf, orderNotes } from './order';
import { formatRowDate, rowTime } from './rowDate';
import { rowSnippet, rowTitle } from './row';
import { rowFactsOf } from './rowFacts';
import { selectNotes, tagSubtree } from './select';
import { urgencyMark } from './urgency';

const day = (d: number) => `2026-01-${String(d).padStart(2, '0')}T00:00:00.000Z`;
const ids = (notes: readonly Note[]) => notes.map((n) => n.id);

describe('which notes a list shows', () => {
  const r = records({
    notebooks: [
      { id: 'b1', name: 'A', stack: 'S' },
      { id: 'b2', name: 'B', stack: 'S' },
      { id: 'b3', name: 'C' },
    ],
    tags: [
      { id: 'root', name: 'root' },
      { id: 'kid', name: 'kid', parent: 'root' },
      { id: 'grandkid', name: 'grandkid', parent: 'kid' },
      { id: 'other', name: 'other' },
      // A cycle that synced data could bring.
      { id: 'c1', name: 'c1', parent: 'c2' },
      { id: 'c2', name: 'c2', parent: 'c1' },
    ],
    notes: [
      { id: 'n1', notebook: 'b1', tags: ['grandkid'] },
      { id: 'n2', notebook: 'b2', tags: ['other'] },
      { id: 'n3', notebook: 'b3', tags: ['root', 'c2'] },
      { id: 'n4', notebook: 'b1', tags: ['kid'], trashed: day(2) },
    ],
  });
  it.each([
    [{ kind: 'all' }, ['n1', 'n2', 'n3']],
    [{ kind: 'notebook', notebookId: 'b1' }, ['n1']],
    [{ kind: 'stack', stack: 'S' }, ['n1', 'n2']],
    [{ kind: 'tag', tagId: 'root' }, ['n1', 'n3']],
    [{ kind: 'tag', tagId: 'kid' }, ['n1']],
    [{ kind: 'tag', tagId: 'c1' }, ['n3']],
    [{ kind: 'trash' }, ['n4']],
  ] as const)('%j', (scope, expected) => {
    expect(ids(selectNotes(r, scope))).toEqual(expected);
  });

  it('walks a tag tree with a cycle to its end', () => {
    expect([...tagSubtree(r.tags, 'c1')].sort()).toEqual(['c1', 'c2']);
  });
});

describe('list order', () => {
  const r = records({
    notes: [
      { id: 'a', title: 'Note 10', created: day(1), updated: day(9) },
      { id: 'b', title: 'note 2', created: day(3), updated: day(4), pinned: day(5) },
      { id: 'c', title: 'Éclair', created: day(2), updated: day(7) },
      { id: 'd', title: '', created: day(5), updated: day(8) },
      { id: 'e', title: 'eclair', created: day(4), updated: day(6) },
      { id: 'f', title: 'Ёлка', created: day(6), updated: day(2) },
      { id: 'g', title: 'Апельсин', created: day(7), updated: day(3) },
    ],
  });
  it.each([
    ['updated', true, ['b', 'a', 'd', 'c', 'e', 'g', 'f']],
    ['created', true, ['b', 'g', 'f', 'd', 'e', 'c', 'a']],
    ['title', true, ['b', 'c', 'e', 'a', 'g', 'f', 'd']],
    ['updated', false, ['a', 'd', 'c', 'e', 'b', 'g', 'f']],
  ] as const)('by %s, pinned first: %s', (sort, pinnedFirst, expected) => {
    expect(ids(orderNotes(r.notes, { sort, pinnedFirst, titles: createTitleRanks('en') }))).toEqual(expected);
  });

  it('puts Cyrillic titles first in Russian', () => {
    expect(ids(orderNotes(r.notes, { sort: 'title', pinnedFirst: false, titles: createTitleRanks('ru') }))).toEqual([
      'g', 'f', 'c', 'e', 'b', 'a', 'd',
    ]);
  });

  // Ranks are kept between snapshots and new titles are put in place one by one; the order
  // must be that of a fresh sort.
  it('keeps title ranks right as titles change', () => {
    const titles = createTitleRanks('en');
    const fresh = (notes: Note[]) => ids(orderNotes(notes, { sort: 'title', pinnedFirst: false, titles: createTitleRanks('en') }));
    let notes = r.notes.slice();
    let seed = 3;
    const random = () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 32;
    const words = ['alpha', 'Beta', 'item 9', 'item 10', 'Ёж', 'ёлка', 'zeta', '', 'Éclair'];
    for (let round = 0; round < 60; round++) {
      const i = Math.floor(random() * notes.length);
      const title = `${words[Math.floor(random() * words.length)]} ${round % 7}`.trim();
      notes = notes.map((n, k) => (k === i ? { ...n, title } : n));
      expect(ids(orderNotes(notes, { sort: 'title', pinnedFirst: false, titles }))).toEqual(fresh(notes));
    }
  });

  it.each([
    [{ noteSort: 'title' }, 'title'],
    [{ noteSort: 'created' }, 'created'],
    [{ noteSort: 'size' }, 'updated'],
    [{}, 'updated'],
  ] as const)('reads the preference %j', (preferences, sort) => {
    expect(noteSortOf(preferences)).toBe(sort);
  });
});

describe('a row', () => {
  // Wednesday, 16 December 2026, 10:00 local.
  const now = new Date(2026, 11, 16, 10);
  const local = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).toISOString();
  it.each([
    [local(2026, 12, 16, 0), 'en', 'Today'],
    [local(2026, 12, 15, 23), 'en', 'Yesterday'],
    [local(2026, 12, 15), 'ru', 'Вчера'],
    [local(2026, 12, 14), 'en', 'Dec 14'],
    [local(2026, 12, 14), 'ru', '14 дек'],
    [local(2026, 5, 3), 'ru', '3 мая'],
    [local(2025, 12, 31), 'en', 'Dec 31, 2025'],
    [local(2025, 12, 31), 'ru', '31 дек 2025'],
    ['not a date', 'en', ''],
  ] as const)('dated %s reads in %s as %j', (iso, language, expected) => {
    expect(formatRowDate(iso, now, language)).toBe(expected);
  });

  const note = records({ notes: [{ id: 'n', created: day(1), updated: day(2), trashed: day(3), template: true }] }).notes[0]!;
  it.each([
    [true, 'updated', day(3)],
    [false, 'created', day(1)],
    [false, 'title', day(2)],
    [false, 'updated', day(2)],
  ] as const)('in the trash: %s, order %s, shows %s', (trash, sort, expected) => {
    expect(rowTime(note, { trash, sort })).toBe(expected);
  });

  it('names what has no title or text', () => {
    expect(rowTitle(note, 'en')).toBe('Untitled');
    expect(rowSnippet(note, 'ru')).toBe('Шаблон');
    expect(rowSnippet({ ...note, isTemplate: false }, 'en')).toBe('');
    expect(rowTitle({ title: 'Plan' }, 'en')).toBe('Plan');
  });
});

describe('row facts', () => {
  const r = records({
    tags: [
      { id: 't1', name: 'work' },
      { id: 't2', name: 'Alpha' },
    ],
    notes: [
      { id: 'n1', tags: ['work', 'Alpha'], files: [{ id: 'img', mime: 'image/png' }, { id: 'doc', mime: 'application/pdf' }] },
      { id: 'n2' },
    ],
  });
  const factsOf = rowFactsOf(r);
  it.each([
    ['n1', 'img', { tags: ['Alpha', 'work'], files: 2, thumbnail: '/api/attachments/img/raw' }],
    ['n1', 'doc', { tags: ['Alpha', 'work'], files: 2, thumbnail: null }],
    ['n1', 'gone', { tags: ['Alpha', 'work'], files: 2, thumbnail: null }],
    ['n2', null, { tags: [], files: 0, thumbnail: null }],
  ] as const)('%s with thumbnail %s', (id, thumbnail, expected) => {
    expect(factsOf({ id, thumbnailAttachmentId: thumbnail })).toEqual(expected);
  });
});

describe('the urgency mark of a row', () => {
  const base = records({ notes: [{ id: 'n', created: day(1), updated: day(2) }] }).notes[0]!;
  const task = (start: string, done = false) => ({ id: start, start, end: null, tz: null, repeat: null, title: '', task: true, done });
  const now = new Date('2026-03-10T12:00:00Z');
  it.each([
    ['no dates', [], null],
    ['a done deadline', [task('2026-03-01', true)], null],
    ['one overdue deadline', [task('2026-03-01')], { tone: 'danger', label: /^Overdue · / }],
    ['two overdue ones are counted', [task('2026-03-01'), task('2026-03-02')], { tone: 'danger', label: /2/ }],
    ['today before a later one', [task('2026-03-20'), task('2026-03-10')], { tone: 'warning', label: /Today/ }],
  ] as const)('%s', (_, events, expected) => {
    const mark = urgencyMark({ ...base, events: [...events] }, now, 'en', 'UTC');
    if (expected === null) expect(mark).toBeNull();
    else {
      expect(mark?.tone).toBe(expected.tone);
      expect(mark?.label).toMatch(expected.label);
    }
  });
});
