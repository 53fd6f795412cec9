import { describe, expect, it } from 'vitest';
import type { Tag } from '../data/records';
import { note, notebook } from './fixtures';
import { commandOf, type KeyPress } from './keys';
import { selectionAfterRemoval, selectionRange, stepSelection, toggleSelection } from './listKeys';
import { moveChoices } from './moveTargets';
import { naturalCollator } from './notebookTree';
import { newNoteAddress, newNoteNotebook, onceWithin } from './newNote';
import { noteInfo } from './noteInfo';
import { nestChoices } from './tagTree';

function press(code: string, mods: string, key = code.replace(/^Key/, '').toLowerCase()): KeyPress {
  return { code, key, ctrlKey: mods.includes('c'), metaKey: mods.includes('m'), altKey: mods.includes('a'), shiftKey: mods.includes('s') };
}

describe('keyboard shortcuts fire only with exactly their modifiers', () => {
  it.each([
    ['Ctrl+N', press('KeyN', 'c'), false, 'newNote'],
    ['Ctrl+Alt+N', press('KeyN', 'ca'), false, 'newNote'],
    ['Ctrl+Shift+N', press('KeyN', 'cs'), false, null],
    ['Ctrl+Meta+N', press('KeyN', 'cm'), false, null],
    ['N alone', press('KeyN', ''), false, null],
    ['Cmd+N on Apple', press('KeyN', 'm'), true, 'newNote'],
    ['Ctrl+N on Apple', press('KeyN', 'c'), true, null],
    ['Ctrl+N in a Russian layout', press('KeyN', 'c', 'т'), false, 'newNote'],
    ['Ctrl+K', press('KeyK', 'c'), false, 'search'],
    ['Ctrl+/', press('Slash', 'c', '/'), false, 'help'],
    ['Ctrl+Shift+7 giving "/" (German)', press('Digit7', 'cs', '/'), false, 'help'],
    ['Ctrl+\\', press('Backslash', 'c', '\\'), false, 'toggleSidebar'],
    ['Ctrl+Shift+M', press('KeyM', 'cs'), false, 'moveNote'],
    ['Ctrl+M', press('KeyM', 'c'), false, null],
  ] as const)('%s', (_, event, apple, command) => {
    expect(commandOf(event, apple)).toBe(command);
  });
});

describe('new notes', () => {
  it('are made at most once per 800 ms, and one at a time', async () => {
    let now = 1_000;
    const gate = onceWithin(800, () => now);
    const made = async () => 'note';
    expect(await gate(made)).toBe('note');
    now += 799;
    expect(await gate(made)).toBeUndefined();
    now += 1;
    expect(await gate(made)).toBe('note');

    // A slow creation (waiting for the default notebook) keeps the gate shut past the gap.
    let finish!: (id: string) => void;
    now += 800;
    const slow = gate(() => new Promise<string>((resolve) => (finish = resolve)));
    now += 5_000;
    expect(await gate(made)).toBeUndefined();
    finish('slow');
    expect(await slow).toBe('slow');
    expect(await gate(made)).toBe('note');
  });

  it.each([
    ['/notebooks/b%201/n1', 'b 1', '/notebooks/b%201/new'],
    ['/notebooks/b1', 'b1', '/notebooks/b1/new'],
    ['/notebooks', null, '/notes/new'],
    ['/tags/t1', null, '/notes/new'],
  ])('made on %s go to %s', (path, notebookId, address) => {
    expect(newNoteNotebook(path)).toBe(notebookId);
    expect(newNoteAddress(notebookId, 'new')).toBe(address);
  });
});

describe('note lists by keyboard', () => {
  const ids = ['a', 'b', 'c', 'd'];
  it.each([
    [null, 1, 'a'],
    ['b', 1, 'c'],
    ['b', -1, 'a'],
    ['d', 1, 'd'],
    ['a', -1, 'a'],
    ['gone', 1, 'a'],
  ] as const)('from %s by %d selects %s', (current, step, expected) => {
    expect(stepSelection(ids, current, step)).toBe(expected);
  });

  it.each([
    [['b'], 'c'],
    [['d'], 'c'],
    [['b', 'c'], 'd'],
    [['c', 'd'], 'b'],
    [ids, null],
  ])('after %j leaves, %s is selected', (removed, expected) => {
    expect(selectionAfterRemoval(ids, removed)).toBe(expected);
  });

  it('selects a range either way', () => {
    expect(selectionRange(ids, 'd', 'b')).toEqual(['b', 'c', 'd']);
  });

  it.each([
    ['starts from the open note', [], 'b', 'd', ['b', 'd']],
    ['starts alone without an open note', [], null, 'c', ['c']],
    ['keeps list order', ['d'], 'd', 'a', ['a', 'd']],
    ['takes a note out again', ['a', 'c', 'd'], 'a', 'c', ['a', 'd']],
    ['ignores the open note once a selection exists', ['c', 'd'], 'a', 'b', ['b', 'c', 'd']],
  ] as const)('Ctrl+click %s', (_, selected, open, id, expected) => {
    expect(toggleSelection(ids, selected, open, id)).toEqual(expected);
  });
});

describe('the move dialog', () => {
  const collator = naturalCollator('en');
  const notebooks = [
    notebook('inbox', { name: 'Inbox', isDefault: true }),
    notebook('work', { name: 'Work' }),
    notebook('work2', { name: 'Work archive' }),
    notebook('theirs', { name: 'Shared work', ownerId: 'them' }),
  ];

  it('offers own notebooks that match, marks the current one, and offers a new name', () => {
    const result = moveChoices([note('n', { notebookId: 'work' })], notebooks, ' wor ', collator, 'me');
    expect(result.choices.map((c) => [c.notebook.id, c.current])).toEqual([
      ['work', true],
      ['work2', false],
    ]);
    expect(result.createName).toBe('wor');
    expect(moveChoices([note('n')], notebooks, 'WORK', collator, 'me').createName).toBeNull();
  });

  it('with several notes from several notebooks marks none, and keeps to their owner', () => {
    const mixed = [note('n1', { notebookId: 'work' }), note('n2', { notebookId: 'inbox' })];
    expect(moveChoices(mixed, notebooks, '', collator, 'me').choices.some((c) => c.current)).toBe(false);
    const theirs = [note('n3', { notebookId: 'theirs', ownerId: 'them' })];
    const result = moveChoices(theirs, notebooks, 'new', collator, 'me');
    expect(result.choices.map((c) => c.notebook.id)).toEqual([]);
    expect(result.createName).toBeNull();
  });
});

describe('note info', () => {
  it('adds the attachments of the note to its content size', () => {
    const n = note('n', { contentBytes: 1024 * 1024, wordCount: 3, charCount: 17 });
    const attachments = [
      { noteId: 'n', sizeBytes: 512 * 1024 },
      { noteId: 'other', sizeBytes: 99 },
    ].map((a, i) => ({ id: String(i), sha256: '', mime: '', fileName: null, width: null, height: null, isInline: false, status: 'ready', extractedText: null, dataUrl: '', createdAt: '', ...a }));
    expect(noteInfo(n, attachments, 'en')).toMatchObject({ words: 3, characters: 17, attachments: 1, size: '1.5 MB of 200 MB' });
    expect(noteInfo(n, [], 'ru').size).toBe('1 МБ из 200 МБ');
  });
});

describe('nesting tags', () => {
  it('offers neither the tag itself nor one below it', () => {
    const tag = (id: string, parentId: string | null): Tag => ({ id, name: id, parentId, createdAt: '', updatedAt: '' });
    const tags = [tag('a', null), tag('b', 'a'), tag('c', 'b'), tag('d', null)];
    expect(nestChoices(tags, 'a', naturalCollator('en')).map((t) => t.id)).toEqual(['d']);
    expect(nestChoices(tags, 'b', naturalCollator('en')).map((t) => t.id)).toEqual(['a', 'd']);
  });
});
