import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { setLanguageChoice } from '../i18n/language';
import { base64ToBytes, bytesToBase64 } from './base64';
import type { StoreDatabase } from './database';
import { ValidationError } from './errors';
import { createDataStore, type DataStore } from './store';
import { failingAt, openTestDatabase, seed, until, type TestDatabase } from './testing';

const USER = { id: 'u1', email: 'ann@example.com' };
const NOW = '2025-03-01T10:00:00.000Z';
const EARLIER = '2024-01-01T00:00:00.000Z';

/** Two document updates that together spell "hello world". */
function documentRows(noteId: string) {
  const doc = new Y.Doc();
  const updates: Uint8Array[] = [];
  doc.on('update', (u: Uint8Array) => updates.push(u));
  doc.getText('t').insert(0, 'hello');
  doc.getText('t').insert(5, ' world');
  return updates.map((u, i) => ({
    id: `${noteId}-u${i}`,
    note_id: noteId,
    update_b64: bytesToBase64(u),
    created_at: `2024-01-0${i + 1}T00:00:00.000Z`,
  }));
}

const FIXTURE = {
  notebooks: [
    { id: 'b1', owner_id: 'u1', name: 'Inbox', is_default: 1 },
    { id: 'b2', owner_id: 'u1', name: 'Work', is_default: 0 },
    { id: 'bx', owner_id: 'u2', name: 'Shared', is_default: 1 },
  ],
  notes: [
    { id: 'n1', owner_id: 'u1', notebook_id: 'b1', title: 'Plan', snippet: 'hello world', plain_text: 'hello world', word_count: 2, char_count: 11, has_todo_open: 1, events: '[{"id":"e1","start":"2025-03-02"}]' },
    { id: 'n2', owner_id: 'u1', notebook_id: 'b2', title: 'Old', trashed_at: EARLIER },
    { id: 'n3', owner_id: 'u1', notebook_id: 'b2', title: '' },
    { id: 'nx', owner_id: 'u2', notebook_id: 'bx', title: 'Theirs', trashed_at: EARLIER },
  ],
  note_updates: documentRows('n1'),
  tags: [
    { id: 't1', owner_id: 'u1', name: 'alpha' },
    { id: 't2', owner_id: 'u1', name: 'beta', parent_id: 't1' },
    { id: 't3', owner_id: 'u1', name: 'gamma', parent_id: 't2' },
  ],
  note_tags: [
    { id: 'l1', note_id: 'n1', tag_id: 't1', owner_id: 'u1' },
    { id: 'l2', note_id: 'n2', tag_id: 't2', owner_id: 'u1' },
  ],
  attachments: [{ id: 'a1', note_id: 'n1', owner_id: 'u1', file_name: 'scan.pdf' }],
  saved_searches: [{ id: 's1', owner_id: 'u1', name: 'Todo', query: 'todo:open' }],
  shortcuts: [
    { id: 'sc1', owner_id: 'u1', notebook_id: 'b2', position: 0 },
    { id: 'sc2', owner_id: 'u1', note_id: 'n2', position: 1 },
    { id: 'sc3', owner_id: 'u1', tag_id: 't2', position: 2 },
    { id: 'sc4', owner_id: 'u1', saved_search_id: 's1', position: 3 },
  ],
  profiles: [{ id: 'u1', display_name: 'Ann', timezone: 'UTC' }],
  preferences: [{ id: 'p1', user_id: 'u1', key: 'theme', value: '"dark"' }],
  reminders: [
    { id: 'r1', user_id: 'u1', note_id: 'n1', event_id: 'e1', offset_min: 15, acked_until: '2025-02-01T00:00:00.000Z' },
  ],
};

let t: TestDatabase;
let store: DataStore;

beforeAll(async () => {
  t = await openTestDatabase();
});
afterAll(async () => {
  await t.dispose();
});

function open(db: StoreDatabase = t.db, waits: { notebookWaitMs?: number; noteWaitMs?: number } = {}) {
  store = createDataStore({ db, user: USER, now: () => new Date(NOW), ...waits });
  return store;
}

async function openWithFixture(db: StoreDatabase = t.db) {
  await seed(t.db, FIXTURE);
  open(db);
  await until(
    store,
    (r) =>
      r.notebooks.length === 3 &&
      r.notes.length === 4 &&
      r.tags.length === 3 &&
      r.noteTags.length === 2 &&
      r.attachments.length === 1 &&
      r.savedSearches.length === 1 &&
      r.shortcuts.length === 4 &&
      r.reminders.length === 1 &&
      r.preferences.theme !== undefined,
  );
}

async function row(table: string, id: string) {
  return t.db.getOptional<Record<string, unknown>>(`SELECT * FROM ${table} WHERE id = ?`, [id]);
}

async function ids(sql: string, params: unknown[] = []) {
  return (await t.db.getAll<{ id: string }>(sql, params)).map((r) => r.id);
}

beforeEach(async () => {
  await t.clear();
});
afterEach(() => {
  store?.close();
  setLanguageChoice('auto');
});

describe('rules', () => {
  beforeEach(() => openWithFixture());

  const failures: [string, (s: DataStore) => Promise<unknown>, string, string][] = [
    ['blank notebook name', (s) => s.createNotebook(' \t '), 'name', 'The name cannot be empty'],
    ['long notebook name', (s) => s.createNotebook('x'.repeat(101)), 'name', 'No longer than 100 characters'],
    ['notebook name taken (case)', (s) => s.createNotebook('  work '), 'name', 'A notebook with this name already exists'],
    ['rename onto another notebook', (s) => s.renameNotebook('b1', 'WORK'), 'name', 'A notebook with this name already exists'],
    ['blank stack', (s) => s.createNotebook('New', '  '), 'stack', 'The name cannot be empty'],
    ['long stack', (s) => s.setNotebookStack('b2', 'y'.repeat(101)), 'stack', 'No longer than 100 characters'],
    ['long note title', (s) => s.renameNote('n1', 'x'.repeat(256)), 'title', 'No longer than 255 characters'],
    ['move to unknown notebook', (s) => s.moveNote('n1', 'nope'), 'notebook', 'Notebook not found'],
    ['move into another owner’s notebook', (s) => s.moveNote('n1', 'bx'), 'notebook', "A note cannot be moved into someone else's notebook"],
    ['delete a note not in the trash', (s) => s.deleteNoteForever('n1'), 'note', 'Only notes in the trash can be deleted forever'],
    ['delete the default notebook', (s) => s.deleteNotebook('b1'), 'notebook', 'The default notebook cannot be deleted. Choose another default first.'],
    ['someone else’s notebook as default', (s) => s.setDefaultNotebook('bx'), 'notebook', 'Only your own notebook can be the default'],
    ['tag with a comma', (s) => s.createTag('a,b'), 'tag', 'A tag name cannot contain a comma'],
    ['tagging with a comma', (s) => s.addTagToNote('n1', 'x, y'), 'tag', 'A tag name cannot contain a comma'],
    ['blank tag', (s) => s.addTagToNotes(['n1'], ' '), 'tag', 'The name cannot be empty'],
    ['tag exists (case)', (s) => s.createTag('ALPHA'), 'tag', 'This tag already exists'],
    ['rename onto another tag', (s) => s.renameTag('t2', 'Alpha'), 'tag', 'This tag already exists'],
    ['tag under its grandchild', (s) => s.moveTag('t1', 't3'), 'tag', 'A tag cannot be nested in itself'],
    ['tag under itself', (s) => s.moveTag('t2', 't2'), 'tag', 'A tag cannot be nested in itself'],
    ['long search query', (s) => s.saveSearch('Q', 'q'.repeat(1025)), 'query', 'The search query is limited to 1024 characters'],
    ['search name taken', (s) => s.saveSearch(' todo', 'x'), 'name', 'A search with this name is already saved'],
    ['blank file name', (s) => s.renameAttachment('a1', '   '), 'fileName', 'The name cannot be empty'],
    ['long file name', (s) => s.renameAttachment('a1', 'f'.repeat(256)), 'fileName', 'No longer than 255 characters'],
  ];

  it.each(failures)('%s', async (_, op, field, message) => {
    const error = await op(store).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ValidationError);
    expect(error).toMatchObject({ field, message });
    expect(await t.queued()).toEqual([]);
  });

  it('raises the message in the interface language', async () => {
    setLanguageChoice('ru');
    await expect(store.createTag('a,b')).rejects.toThrow('Название метки не может содержать запятую');
  });

  it('accepts names at the limits, collapsed and trimmed', async () => {
    const id = await store.createNotebook(`  ${'n'.repeat(50)}\n\t${'m'.repeat(49)} `, ' Big   stack ');
    expect(await row('notebooks', id)).toMatchObject({
      name: `${'n'.repeat(50)} ${'m'.repeat(49)}`,
      stack: 'Big stack',
    });
    await store.moveTag('t1', null);
    await store.moveTag('t3', 't1');
    await store.saveSearch('Long', 'q'.repeat(1024));
  });
});

describe('notes', () => {
  it('creates a note in the default notebook with every column set', async () => {
    await openWithFixture();
    const note = await store.createNote({ notebookId: 'missing', title: 'Fresh' });
    expect(note).toMatchObject({ notebookId: 'b1', ownerId: 'u1', title: 'Fresh', source: 'app' });
    expect(await row('notes', note.id)).toEqual({
      id: note.id,
      owner_id: 'u1',
      notebook_id: 'b1',
      title: 'Fresh',
      snippet: '',
      plain_text: '',
      content_bytes: 0,
      word_count: 0,
      char_count: 0,
      has_todo_open: 0,
      has_todo_done: 0,
      has_encrypted: 0,
      thumbnail_attachment_id: null,
      source: 'app',
      source_url: null,
      author: null,
      is_template: 0,
      pinned_at: null,
      created_by: 'u1',
      updated_by: 'u1',
      created_at: NOW,
      updated_at: NOW,
      trashed_at: null,
      events: null,
    });
    expect(await ids('SELECT id FROM note_updates WHERE note_id = ?', [note.id])).toEqual([]);
  });

  it('gives a note made in a shared notebook to the notebook’s owner', async () => {
    await openWithFixture();
    const note = await store.createNote({ notebookId: 'bx', source: 'clip' });
    expect(await row('notes', note.id)).toMatchObject({ owner_id: 'u2', notebook_id: 'bx', source: 'clip' });
  });

  it('copies a template’s document as one update and its derived columns', async () => {
    await openWithFixture();
    const note = await store.createNote({ templateId: 'n1' });
    expect(await row('notes', note.id)).toMatchObject({
      title: '',
      plain_text: 'hello world',
      snippet: 'hello world',
      word_count: 2,
      char_count: 11,
      has_todo_open: 1,
      is_template: 0,
    });
    expect(note.events.map((e) => e.id)).toEqual(['e1']);
    const updates = await t.db.getAll<{ update_b64: string; owner_id: string; created_by: string }>(
      'SELECT update_b64, owner_id, created_by FROM note_updates WHERE note_id = ?',
      [note.id],
    );
    expect(updates).toHaveLength(1);
    expect(updates[0]).toMatchObject({ owner_id: 'u1', created_by: 'u1' });
    const doc = new Y.Doc();
    Y.applyUpdate(doc, base64ToBytes(updates[0]!.update_b64));
    expect(doc.getText('t').toString()).toBe('hello world');
  });

  it('stores no update for an empty document', async () => {
    await openWithFixture();
    const note = await store.createNote({ templateId: 'n3' });
    expect(await ids('SELECT id FROM note_updates WHERE note_id = ?', [note.id])).toEqual([]);
  });

  it('duplicates a note with its document and tags', async () => {
    await openWithFixture();
    const copy = await store.duplicateNote('n1');
    expect(copy).toMatchObject({ notebookId: 'b1', title: 'Plan (copy)', plainText: 'hello world', source: 'app' });
    expect(await ids('SELECT id FROM note_updates WHERE note_id = ?', [copy.id])).toHaveLength(1);
    const links = await t.db.getAll('SELECT tag_id, owner_id FROM note_tags WHERE note_id = ?', [copy.id]);
    expect(links).toEqual([{ tag_id: 't1', owner_id: 'u1' }]);

    setLanguageChoice('ru');
    expect((await store.duplicateNote('n3')).title).toBe('Без названия (копия)');
  });

  it('writes nothing when a note is renamed to its current title', async () => {
    await openWithFixture();
    await store.renameNote('n1', 'Plan');
    expect(await t.queued()).toEqual([]);
    await store.renameNote('n1', 'Plan B');
    expect(await t.queued()).toEqual([
      { op: 'PATCH', type: 'notes', id: 'n1', data: { title: 'Plan B', updated_at: NOW, updated_by: 'u1' } },
    ]);
  });

  it('moves, pins, marks, trashes and restores', async () => {
    await openWithFixture();
    await store.moveNote('n1', 'b2');
    await store.setPinned('n1', true);
    await store.setTemplate('n1', true);
    await store.trashNote('n1');
    expect(await row('notes', 'n1')).toMatchObject({
      notebook_id: 'b2',
      pinned_at: NOW,
      is_template: 1,
      trashed_at: NOW,
      updated_at: null,
    });
    await store.setPinned('n1', false);
    await store.restoreNote('n1');
    expect(await row('notes', 'n1')).toMatchObject({ notebook_id: 'b2', pinned_at: null, trashed_at: null });
  });

  it('restores into the default notebook when the old one is gone', async () => {
    await seed(t.db, { ...FIXTURE, notes: [{ id: 'n9', owner_id: 'u1', notebook_id: 'gone', trashed_at: EARLIER }] });
    open();
    await until(store, (r) => r.notes.length === 1 && r.notebooks.length === 3);
    await store.restoreNote('n9');
    expect(await row('notes', 'n9')).toMatchObject({ notebook_id: 'b1', trashed_at: null });
  });

  it('deletes a trashed note with its links and shortcuts in one transaction', async () => {
    await openWithFixture();
    await store.deleteNoteForever('n2');
    expect(await row('notes', 'n2')).toBeNull();
    expect(await ids("SELECT id FROM note_tags WHERE note_id = 'n2'")).toEqual([]);
    expect(await ids("SELECT id FROM shortcuts WHERE note_id = 'n2'")).toEqual([]);
    const txIds = await t.db.getAll<{ tx_id: number }>('SELECT DISTINCT tx_id FROM ps_crud');
    expect(txIds).toHaveLength(1);
  });

  it('empties only the user’s own trash', async () => {
    await openWithFixture();
    expect(await store.emptyTrash()).toBe(1);
    expect(await row('notes', 'n2')).toBeNull();
    expect(await row('notes', 'nx')).not.toBeNull();
  });
});

describe('waiting for synced data', () => {
  it('creates a note as soon as the first notebook arrives', async () => {
    open(t.db, { notebookWaitMs: 5000 });
    const pending = store.createNote({ title: 'Early' });
    await new Promise((r) => setTimeout(r, 100));
    await seed(t.db, { notebooks: [{ id: 'b7', owner_id: 'u1', name: 'Inbox', is_default: 1 }] });
    await expect(pending).resolves.toMatchObject({ notebookId: 'b7', title: 'Early' });
  });

  it('gives up when no notebook arrives in time', async () => {
    open(t.db, { notebookWaitMs: 150 });
    await expect(store.createNote()).rejects.toMatchObject({
      field: 'notebook',
      message: 'No notebook for the note yet — wait for the sync to finish',
    });
    expect(await t.queued()).toEqual([]);
  });

  it('fails with "Note not found" when the new note never shows', async () => {
    await seed(t.db, { notebooks: FIXTURE.notebooks });
    // Without a live query on notes the inserted row never reaches the records.
    const db: StoreDatabase = {
      execute: t.db.execute.bind(t.db),
      getAll: t.db.getAll.bind(t.db),
      getOptional: t.db.getOptional.bind(t.db),
      writeTransaction: t.db.writeTransaction.bind(t.db),
      watchWithCallback: (sql, params, handler, options) => {
        if (!sql.includes('FROM notes')) t.db.watchWithCallback(sql, params, handler, options);
      },
    };
    open(db, { noteWaitMs: 150 });
    await until(store, (r) => r.notebooks.length === 3);
    await expect(store.createNote()).rejects.toMatchObject({ field: 'note', message: 'Note not found' });
  });
});

describe('notebooks', () => {
  it('creates a notebook row', async () => {
    await openWithFixture();
    const id = await store.createNotebook('Ideas');
    expect(await row('notebooks', id)).toEqual({
      id,
      owner_id: 'u1',
      name: 'Ideas',
      stack: null,
      is_default: 0,
      created_by: 'u1',
      created_at: NOW,
      updated_at: NOW,
    });
  });

  it('renames and restacks with a new update time', async () => {
    await openWithFixture();
    await store.renameNotebook('b2', 'Job');
    await store.setNotebookStack('b2', 'Office');
    expect(await row('notebooks', 'b2')).toMatchObject({ name: 'Job', stack: 'Office', updated_at: NOW });
    await store.setNotebookStack('b2', null);
    expect(await row('notebooks', 'b2')).toMatchObject({ stack: null });
  });

  it('moves the default mark among the user’s notebooks only', async () => {
    await openWithFixture();
    await store.setDefaultNotebook('b2');
    const marks = await t.db.getAll('SELECT id, is_default FROM notebooks ORDER BY id');
    expect(marks).toEqual([
      { id: 'b1', is_default: 0 },
      { id: 'b2', is_default: 1 },
      { id: 'bx', is_default: 1 },
    ]);
  });

  it('deletes a notebook: notes to the default notebook and the trash, earlier trash times kept', async () => {
    await openWithFixture();
    await store.deleteNotebook('b2');
    expect(await row('notebooks', 'b2')).toBeNull();
    expect(await row('notes', 'n2')).toMatchObject({ notebook_id: 'b1', trashed_at: EARLIER });
    expect(await row('notes', 'n3')).toMatchObject({ notebook_id: 'b1', trashed_at: NOW });
    expect(await ids("SELECT id FROM shortcuts WHERE notebook_id = 'b2'")).toEqual([]);
    await store.deleteNotebook('unknown');
  });

  it('refuses to delete without a default notebook', async () => {
    await seed(t.db, { notebooks: [{ id: 'b2', owner_id: 'u1', name: 'Work', is_default: 0 }] });
    open();
    await until(store, (r) => r.notebooks.length === 1);
    await expect(store.deleteNotebook('b2')).rejects.toMatchObject({
      field: 'notebook',
      message: 'There is no default notebook',
    });
  });

  it('leaves no partial change when a step of the transaction fails', async () => {
    await openWithFixture(failingAt(t.db, /DELETE FROM notebooks/));
    await expect(store.deleteNotebook('b2')).rejects.toThrow('injected failure');
    expect(await row('notes', 'n3')).toMatchObject({ notebook_id: 'b2', trashed_at: null });
    expect(await ids("SELECT id FROM shortcuts WHERE notebook_id = 'b2'")).toEqual(['sc1']);
    expect(await t.queued()).toEqual([]);
  });
});

describe('tags', () => {
  beforeEach(() => openWithFixture());

  it('finds a tag by name without case and links only notes without it, once each', async () => {
    const result = await store.addTagToNotes(['n1', 'n3', 'n3'], 'ALPHA');
    expect(result).toMatchObject({ tag: { id: 't1', name: 'alpha' }, added: ['n3'] });
    expect(await ids("SELECT note_id AS id FROM note_tags WHERE tag_id = 't1' ORDER BY note_id")).toEqual(['n1', 'n3']);
  });

  it('creates a missing tag once, even before the live query shows it', async () => {
    const first = await store.addTagToNote('n1', '  new   tag ');
    const second = await store.addTagToNote('n3', 'New Tag');
    expect(second.id).toBe(first.id);
    expect(await row('tags', first.id)).toMatchObject({ owner_id: 'u1', name: 'new tag', parent_id: null, created_at: NOW, updated_at: NOW });
    const links = await t.db.getAll('SELECT note_id, owner_id FROM note_tags WHERE tag_id = ? ORDER BY note_id', [first.id]);
    expect(links).toEqual([
      { note_id: 'n1', owner_id: 'u1' },
      { note_id: 'n3', owner_id: 'u1' },
    ]);
  });

  it('removes only existing links and reports them', async () => {
    expect(await store.removeTagFromNotes(['n1', 'n3', 'n1'], 't1')).toEqual(['n1']);
    await store.removeTagFromNote('n2', 't2');
    expect(await ids('SELECT id FROM note_tags')).toEqual([]);
  });

  it('creates, renames and moves tags', async () => {
    const tag = await store.createTag('Delta', 't1');
    expect(await row('tags', tag.id)).toMatchObject({ name: 'Delta', parent_id: 't1', owner_id: 'u1' });
    await store.renameTag('t2', 'Beta');
    await store.moveTag('t2', null);
    expect(await row('tags', 't2')).toMatchObject({ name: 'Beta', parent_id: null, updated_at: NOW });
  });

  it('deletes a tag, freeing its children and dropping its links and shortcuts', async () => {
    await store.deleteTag('t2');
    expect(await row('tags', 't2')).toBeNull();
    expect(await row('tags', 't3')).toMatchObject({ parent_id: null });
    expect(await ids("SELECT id FROM note_tags WHERE tag_id = 't2'")).toEqual([]);
    expect(await ids("SELECT id FROM shortcuts WHERE tag_id = 't2'")).toEqual([]);
  });
});

describe('searches and shortcuts', () => {
  beforeEach(() => openWithFixture());

  it('saves a search and deletes it with its shortcuts', async () => {
    const id = await store.saveSearch(' Due  soon ', 'due:week');
    expect(await row('saved_searches', id)).toEqual({ id, owner_id: 'u1', name: 'Due soon', query: 'due:week', created_at: NOW });
    await store.deleteSavedSearch('s1');
    expect(await row('saved_searches', 's1')).toBeNull();
    expect(await ids("SELECT id FROM shortcuts WHERE saved_search_id = 's1'")).toEqual([]);
  });

  it('adds a shortcut once per target, at the end', async () => {
    const first = await store.addShortcut({ kind: 'stack', name: 'Office' });
    const again = await store.addShortcut({ kind: 'stack', name: 'Office' });
    expect(again).toEqual(first);
    expect(first.position).toBe(4);
    expect(await row('shortcuts', first.id)).toMatchObject({ stack: 'Office', note_id: null, position: 4 });
    expect((await store.addShortcut({ kind: 'notebook', id: 'b2' })).id).toBe('sc1');
    await store.removeShortcut('sc1');
    expect(await row('shortcuts', 'sc1')).toBeNull();
  });
});

describe('attachments, reminders, profile and preferences', () => {
  beforeEach(() => openWithFixture());

  it('renames an attachment', async () => {
    await store.renameAttachment('a1', ' report  2024.pdf ');
    expect(await row('attachments', 'a1')).toMatchObject({ file_name: 'report 2024.pdf' });
  });

  it('sets, changes and clears a reminder, acknowledged up to now', async () => {
    await store.setReminder('n1', 'e1', 60);
    await store.setReminder('n1', 'e2', 0);
    const rows = await t.db.getAll(
      'SELECT user_id, event_id, offset_min, acked_until FROM reminders ORDER BY event_id',
    );
    expect(rows).toEqual([
      { user_id: 'u1', event_id: 'e1', offset_min: 60, acked_until: NOW },
      { user_id: 'u1', event_id: 'e2', offset_min: 0, acked_until: NOW },
    ]);
    await store.setReminder('n1', 'e1', null);
    expect(await ids("SELECT id FROM reminders WHERE event_id = 'e1'")).toEqual([]);
  });

  it('moves acknowledgements forward only', async () => {
    await store.ackReminders([{ id: 'r1', until: '2025-01-15T00:00:00.000Z' }]);
    expect(await row('reminders', 'r1')).toMatchObject({ acked_until: '2025-02-01T00:00:00.000Z' });
    await store.ackReminders([{ id: 'r1', until: '2025-02-15T00:00:00.000Z' }]);
    expect(await row('reminders', 'r1')).toMatchObject({ acked_until: '2025-02-15T00:00:00.000Z' });
  });

  it('writes the time zone only when it differs', async () => {
    await store.setTimezone('UTC');
    expect(await t.queued()).toEqual([]);
    await store.setTimezone('Europe/Riga');
    expect(await row('profiles', 'u1')).toMatchObject({ timezone: 'Europe/Riga' });
  });

  it('updates or inserts a preference as JSON', async () => {
    await store.setPreference('theme', 'light');
    await store.setPreference('recentSearches', ['a', 'b']);
    const rows = await t.db.getAll('SELECT user_id, key, value FROM preferences ORDER BY key');
    expect(rows).toEqual([
      { user_id: 'u1', key: 'recentSearches', value: '["a","b"]' },
      { user_id: 'u1', key: 'theme', value: '"light"' },
    ]);
  });
});
