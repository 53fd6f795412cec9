// A note's document log (`note_updates`): many small rows, uploaded in batches as the web UI
// writes them, are kept for the note's owner and reach another device of the same user whole,
// in an order that rebuilds the same document.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { documentJsonFromUpdates, DOCUMENT_FRAGMENT } from '../src/documents.js';
import { replay, signUp, StreamReader, startTestService, syncToken, type TestService } from './helpers.js';

let svc: TestService;
beforeAll(async () => {
  svc = await startTestService();
});
afterAll(() => svc.stop());

const ROWS = 600;

describe('note updates', () => {
  it('keeps many small rows for the owner and streams them all to the user’s other device', async () => {
    const ann = await signUp(svc, 'Ann');
    const nb = svc.app.store.where('notebooks', 'owner_id', ann.user.id).find((r) => r.is_default === 1)!.id;
    const noteId = crypto.randomUUID();
    const at = (i: number) => new Date(Date.UTC(2026, 0, 1, 0, 0, i)).toISOString();
    const note = {
      owner_id: ann.user.id, notebook_id: nb, title: 'Log', snippet: '', plain_text: '', content_bytes: 0, word_count: 0, char_count: 0,
      has_todo_open: 0, has_todo_done: 0, has_encrypted: 0, source: 'app', is_template: 0, created_by: ann.user.id, updated_by: ann.user.id,
      created_at: at(0), updated_at: at(0),
    };
    expect((await ann.client.call<{ rejected: unknown[] }>('POST', '/api/sync/upload', { ops: [{ op: 'PUT', type: 'notes', id: noteId, data: note }] })).body.rejected).toEqual([]);

    // One keystroke per update, as the editor stores them.
    const doc = new Y.Doc();
    const paragraph = new Y.XmlElement('paragraph');
    const text = new Y.XmlText();
    const updates: Uint8Array[] = [];
    doc.on('update', (u: Uint8Array) => updates.push(u));
    doc.getXmlFragment(DOCUMENT_FRAGMENT).insert(0, [paragraph]);
    paragraph.insert(0, [text]);
    while (updates.length < ROWS) text.insert(text.length, String.fromCharCode(97 + (updates.length % 26)));
    const rows = updates.map((u, i) => ({
      op: 'PUT', type: 'note_updates', id: crypto.randomUUID(),
      data: { note_id: noteId, owner_id: ann.user.id, update_b64: Buffer.from(u).toString('base64'), created_by: ann.user.id, created_at: at(i + 1) },
    }));
    for (let i = 0; i < rows.length; i += 100) {
      const answer = await ann.client.call<{ rejected: unknown[] }>('POST', '/api/sync/upload', { ops: rows.slice(i, i + 100) });
      expect(answer.body.rejected).toEqual([]);
    }
    expect(svc.app.store.where('note_updates', 'note_id', noteId)).toHaveLength(ROWS);

    const { token } = await syncToken(ann);
    const stream = await StreamReader.open(svc, token);
    await stream.waitFor((l) => 'checkpoint_complete' in l);
    const synced = [...replay(stream.lines).get('note_updates')!.values()].filter((r) => r.note_id === noteId);
    stream.close();
    expect(synced).toHaveLength(ROWS);
    expect(synced.every((r) => r.owner_id === ann.user.id)).toBe(true);
    const ordered = synced.sort((a, b) => String(a.created_at).localeCompare(String(b.created_at)));
    const json = documentJsonFromUpdates(ordered.map((r) => Buffer.from(String(r.update_b64), 'base64')));
    expect(json).toEqual({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: text.toString() }] }] });

    // Nothing of it reaches another account.
    const bob = await signUp(svc, 'Bob');
    const other = await StreamReader.open(svc, (await syncToken(bob)).token);
    await other.waitFor((l) => 'checkpoint_complete' in l);
    other.close();
    expect(JSON.stringify(other.lines)).not.toContain(noteId);
  });
});
