import { describe, expect, it } from 'vitest';
import { note, notebook } from './fixtures';
import { scopeNotes, type ListScope } from './listScope';
import { movableNoteOf } from './openNote';

describe('scopeNotes', () => {
  const records = {
    notebooks: [notebook('a', { stack: 'Work' }), notebook('b', { stack: 'Work' }), notebook('c')],
    notes: [
      note('old', { notebookId: 'a', updatedAt: '2024-01-01T00:00:00.000Z', plainText: 'Budget for March' }),
      note('new', { notebookId: 'b', updatedAt: '2024-03-01T00:00:00.000Z' }),
      note('other', { notebookId: 'c', updatedAt: '2024-02-01T00:00:00.000Z' }),
      note('gone', { notebookId: 'a', trashedAt: '2024-04-01T00:00:00.000Z' }),
    ],
    noteTags: [
      { id: 'l1', noteId: 'other', tagId: 't' },
      { id: 'l2', noteId: 'gone', tagId: 't' },
    ],
  };
  const cases: [string, ListScope, string[]][] = [
    ['all live notes, newest first', { kind: 'all' }, ['new', 'other', 'old']],
    ['only the trash', { kind: 'trash' }, ['gone']],
    ['one notebook, without its trashed notes', { kind: 'notebook', id: 'a' }, ['old']],
    ['every notebook of a stack', { kind: 'stack', name: 'Work' }, ['new', 'old']],
    ['a tag, without trashed notes', { kind: 'tag', id: 't' }, ['other']],
    ['a search in the text, any case', { kind: 'search', query: 'budget' }, ['old']],
    ['an empty search finds nothing', { kind: 'search', query: '  ' }, []],
  ];
  it.each(cases)('%s', (_, scope, ids) => {
    expect(scopeNotes(records, scope).map((n) => n.id)).toEqual(ids);
  });
});

describe('movableNoteOf', () => {
  it.each([
    ['/notes/n1', 'n1'],
    ['/notebooks/nb/n%201', 'n 1'],
    ['/tags/t/n1', 'n1'],
    ['/trash/n1', null],
    ['/notes', null],
    ['/notebooks/nb', null],
  ])('%s → %s', (path, id) => {
    expect(movableNoteOf(path)).toBe(id);
  });
});
