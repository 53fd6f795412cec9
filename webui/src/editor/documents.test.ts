import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { bytesToBase64 } from '../data/base64';
import { openTestDatabase, seed, type TestDatabase } from '../data/testing';
import { createDocuments, type Documents } from './documents';

let test: TestDatabase;
let documents: Documents | undefined;
let ids = 0;

beforeAll(async () => {
  test = await openTestDatabase();
});
afterAll(async () => {
  await test.dispose();
});
beforeEach(async () => {
  documents?.close();
  await test.clear();
});

/** An update that puts `text` into the fragment's first text node. */
function textUpdate(text: string, base?: Y.Doc): Uint8Array {
  const doc = new Y.Doc();
  if (base) Y.applyUpdate(doc, Y.encodeStateAsUpdate(base));
  const before = Y.encodeStateVector(doc);
  doc.getText('t').insert(doc.getText('t').length, text);
  return Y.encodeStateAsUpdate(doc, before);
}

function open(): Documents {
  documents = createDocuments({
    db: test.db,
    userId: 'u1',
    ownerOf: () => 'owner-1',
    now: () => new Date().toISOString(),
    newId: () => `local-${++ids}`,
  });
  return documents;
}

const row = (id: string, update: Uint8Array | string, createdAt: string) => ({
  id,
  note_id: 'n1',
  owner_id: 'owner-1',
  update_b64: typeof update === 'string' ? update : bytesToBase64(update),
  created_by: 'u2',
  created_at: createdAt,
});

describe('note documents', () => {
  it('merges the stored rows, skips a row that does not decode, and makes the document once', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await seed(test.db, {
      note_updates: [
        row('r1', textUpdate('Hello'), '2026-01-01T00:00:01.000Z'),
        row('bad', bytesToBase64(new Uint8Array([0xff, 0xff, 0xff, 0x07, 0x01])), '2026-01-01T00:00:02.000Z'),
        row('junk', '%%% not base64 %%%', '2026-01-01T00:00:03.000Z'),
      ],
    });
    const docs = open();
    const doc = await docs.loadDoc('n1');
    expect(doc.getText('t').toString()).toBe('Hello');
    expect(await docs.loadDoc('n1')).toBe(doc);
    expect(warn).toHaveBeenCalledTimes(1);
    warn.mockRestore();
  });

  it('stores each local change as one row of the note owner, and applies rows of others once', async () => {
    const docs = open();
    const doc = await docs.loadDoc('n1');
    const remoteApplied = vi.fn();
    doc.on('update', (_u: Uint8Array, origin: unknown) => {
      if (typeof origin === 'symbol') remoteApplied();
    });
    doc.getText('t').insert(0, 'A');
    doc.getText('t').insert(1, 'B');
    await vi.waitFor(async () => expect(await test.db.getAll('SELECT id FROM note_updates')).toHaveLength(2));
    const rows = await test.db.getAll<{ id: string; owner_id: string; created_by: string }>('SELECT * FROM note_updates ORDER BY id');
    expect(rows.map((r) => [r.id, r.owner_id, r.created_by])).toEqual([
      ['local-1', 'owner-1', 'u1'],
      ['local-2', 'owner-1', 'u1'],
    ]);

    // Another device's change arrives as a row; the watch applies it, and only it.
    const other = new Y.Doc();
    Y.applyUpdate(other, Y.encodeStateAsUpdate(doc));
    await seed(test.db, { note_updates: [row('remote-1', textUpdate('C', other), '2026-01-02T00:00:00.000Z')] });
    await vi.waitFor(() => expect(doc.getText('t').toString()).toBe('ABC'), { timeout: 3000 });
    expect(remoteApplied).toHaveBeenCalledTimes(1);
    // Its own rows coming back through the watch change nothing and write nothing.
    expect(await test.db.getAll('SELECT id FROM note_updates')).toHaveLength(3);
  });

  it('stops watching and writing when closed', async () => {
    const docs = open();
    const doc = await docs.loadDoc('n1');
    docs.close();
    doc.getText('t').insert(0, 'late');
    await new Promise((r) => setTimeout(r, 50));
    expect(await test.db.getAll('SELECT id FROM note_updates')).toHaveLength(0);
    await expect(docs.loadDoc('n1')).rejects.toThrow();
  });
});
