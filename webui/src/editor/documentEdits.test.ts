import type { DocJson } from '@fernquill/document';
import { yXmlFragmentToProsemirrorJSON } from '@tiptap/y-tiptap';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { bytesToBase64 } from '../data/base64';
import { createDataStore, type DataStore } from '../data/store';
import { openTestDatabase, seed, until, type TestDatabase } from '../data/testing';
import { eventDateText } from './dateText';
import { documentSchema, DOCUMENT_FRAGMENT } from './schema';
import { prosemirrorToYXmlFragment } from '@tiptap/y-tiptap';
import * as Y from 'yjs';

const USER = { id: 'u1', email: 'ann@example.com' };
const BEFORE = '2026-01-01T00:00:00.000Z';
const NOW = '2026-02-01T12:00:00.000Z';

let t: TestDatabase;
let store: DataStore;

beforeAll(async () => {
  t = await openTestDatabase();
});
afterAll(async () => {
  await t.dispose();
});
beforeEach(async () => {
  await t.clear();
});
afterEach(() => store?.close());

const text = (value: string): DocJson => ({ type: 'text', text: value });
const chip = (id: string | null, start: string, end: string | null = null): DocJson => ({
  type: 'eventDate',
  attrs: { id, start, end, tz: null, repeat: null },
});
const taskList = (checked: boolean, ...content: DocJson[]): DocJson => ({
  type: 'taskList',
  content: [{ type: 'taskItem', attrs: { checked }, content: [{ type: 'paragraph', content }] }],
});

/** A note whose document is `content`, stored as one update, with stale derived columns. */
async function noteWith(content: DocJson[]): Promise<void> {
  const doc = new Y.Doc();
  prosemirrorToYXmlFragment(documentSchema.nodeFromJSON({ type: 'doc', content }), doc.getXmlFragment(DOCUMENT_FRAGMENT));
  await seed(t.db, {
    notebooks: [{ id: 'b1', owner_id: 'u1', name: 'Inbox', is_default: 1, created_at: BEFORE }],
    notes: [
      {
        id: 'n1', owner_id: 'u1', notebook_id: 'b1', title: 'Deadlines', plain_text: 'Deadlines text', snippet: 'Deadlines text',
        word_count: 2, char_count: 14, content_bytes: 99, has_todo_open: 1, has_todo_done: 0, created_at: BEFORE, updated_at: BEFORE,
      },
    ],
    note_updates: [{ id: 'u-0', note_id: 'n1', owner_id: 'u1', update_b64: bytesToBase64(Y.encodeStateAsUpdate(doc)), created_by: 'u1', created_at: BEFORE }],
  });
  store = createDataStore({ db: t.db, user: USER, now: () => new Date(NOW) });
  await until(store, (r) => r.notes.length === 1);
}

async function noteRow() {
  return (await t.db.getOptional<Record<string, unknown>>('SELECT * FROM notes WHERE id = ?', ['n1']))!;
}

describe('updateDerived', () => {
  it.each([
    ['text changed', { plainText: 'new text', hasTodoOpen: true, hasTodoDone: false }, NOW],
    ['a to-do ticked', { plainText: 'Deadlines text', hasTodoOpen: false, hasTodoDone: true }, NOW],
    ['formatting only', { plainText: 'Deadlines text', hasTodoOpen: true, hasTodoDone: false }, BEFORE],
  ])('%s: updated_at %s', async (_name, change, updatedAt) => {
    await noteWith([]);
    await store.updateDerived('n1', { snippet: 's', wordCount: 1, charCount: 1, thumbnailAttachmentId: null, contentBytes: 120, ...change });
    expect(await noteRow()).toMatchObject({ updated_at: updatedAt, content_bytes: 120, plain_text: change.plainText });
  });

  it('keeps the content size and the events when they are not given', async () => {
    await noteWith([]);
    await t.db.execute("UPDATE notes SET events = '[{\"id\":\"x\"}]' WHERE id = 'n1'");
    await store.updateDerived('n1', {
      plainText: 'p', snippet: 'p', wordCount: 1, charCount: 1, hasTodoOpen: false, hasTodoDone: false, thumbnailAttachmentId: null,
    });
    expect(await noteRow()).toMatchObject({ content_bytes: 99, events: '[{"id":"x"}]' });
  });
});

describe('changing a document without the editor', () => {
  it('ticks the task item of an event found by its derived id, stores the change and the to-do flags', async () => {
    await noteWith([taskList(false, text('Pay rent '), chip(null, '2026-03-01')), taskList(false, text('Call '), chip('x', '2026-03-02')), taskList(false, text('Dup '), chip('x', '2026-03-03'))]);
    expect(await store.tickEventTask('n1', 'x-2', true)).toBe(true);
    const row = await noteRow();
    expect(JSON.parse(String(row.events)).map((e: { id: string; done: boolean }) => [e.id, e.done])).toEqual([
      ['at1', false],
      ['x', false],
      ['x-2', true],
    ]);
    expect(row).toMatchObject({ has_todo_open: 1, has_todo_done: 1, updated_at: NOW });
    // The stale text of the seed is derived anew from the document.
    expect(row.plain_text).toMatch(/^Pay rent .+ Call .+ Dup .+$/);
    expect(row.content_bytes).not.toBe(99);
    // The change is a row of its own, as typing would be.
    expect(await t.db.getAll('SELECT id FROM note_updates')).toHaveLength(2);
    expect(await store.tickEventTask('n1', 'at1', true)).toBe(true);
    const json = yXmlFragmentToProsemirrorJSON((await store.loadDoc('n1')).getXmlFragment(DOCUMENT_FRAGMENT));
    expect(JSON.stringify(json).match(/"checked":true/g)).toHaveLength(2);
  });

  it('moves an event to another day keeping its time and dropping its end', async () => {
    await noteWith([{ type: 'paragraph', content: [text('Flight '), chip('f', '2026-03-01T07:45', '2026-03-01T10:00')] }]);
    expect(await store.moveEventToDay('n1', 'f', '2026-03-09')).toBe(true);
    const row = await noteRow();
    const [event] = JSON.parse(String(row.events));
    expect(event).toMatchObject({ id: 'f', start: '2026-03-09T07:45', end: null, task: false });
    // The list's snippet shows the new date, not the old one.
    const dateOf = (start: string, end: string | null) => eventDateText({ start, end }, { lang: 'en', form: 'absolute' });
    expect(row.snippet).toBe(`Flight ${dateOf('2026-03-09T07:45', null)}`);
    expect(row.snippet).not.toContain(dateOf('2026-03-01T07:45', '2026-03-01T10:00'));
  });

  it.each([
    ['an unknown event', (s: DataStore) => s.tickEventTask('n1', 'nope', true)],
    ['ticking a chip outside a task item', (s: DataStore) => s.tickEventTask('n1', 'p', true)],
    ['a day that is not one', (s: DataStore) => s.moveEventToDay('n1', 'p', '2026-02-30')],
    ['an unknown note', (s: DataStore) => s.moveEventToDay('n9', 'p', '2026-03-03')],
  ])('does nothing for %s', async (_name, change) => {
    await noteWith([{ type: 'paragraph', content: [text('Plain '), chip('p', '2026-03-01')] }]);
    expect(await change(store)).toBe(false);
    expect(await noteRow()).toMatchObject({ updated_at: BEFORE });
    expect(await t.db.getAll('SELECT id FROM note_updates')).toHaveLength(1);
  });
});
