import os from 'node:os';
import path from 'node:path';
import fs from 'node:fs';
import { describe, expect, it } from 'vitest';
import { openDb } from '../src/db.js';
import { DataStore } from '../src/sync/store.js';

describe('change log', () => {
  it('keeps every bucket checksum equal to the sum of its ops and one live op per row', () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fq-store-'));
    const db = openDb(path.join(dir, 'x.db'));
    const store = new DataStore(db);
    const [ann, bob] = ['ann', 'bob'];
    store.upsert('notebooks', { id: 'nb1', owner_id: ann, name: 'A' });
    store.upsert('notebooks', { id: 'nb2', owner_id: ann, name: 'B' });
    store.upsert('notes', { id: 'n1', owner_id: ann, notebook_id: 'nb1', title: 'one' });
    store.upsert('note_updates', { id: 'u1', note_id: 'n1', owner_id: ann, update_b64: 'AA==' });
    store.upsert('notebook_shares', { id: 's1', notebook_id: 'nb1', owner_id: ann, recipient_id: bob, role: 'view', status: 'accepted' });
    store.patch('notes', 'n1', { title: 'two' });
    store.patch('notes', 'n1', { notebook_id: 'nb2' });
    store.patch('notes', 'n1', { notebook_id: 'nb1' });
    store.upsert('note_shares', { id: 's2', note_id: 'n1', owner_id: ann, recipient_id: bob, role: 'edit', status: 'accepted' });
    store.remove('notebook_shares', 's1');
    store.upsert('notebook_shares', { id: 's3', notebook_id: 'nb1', owner_id: ann, recipient_id: bob, role: 'view', status: 'accepted' });
    store.remove('notes', 'n1');

    const buckets = db.prepare('SELECT id, name, checksum FROM buckets').all() as { id: number; name: string; checksum: number }[];
    for (const b of buckets) {
      const ops = db.prepare('SELECT op, object_type, object_id, checksum FROM ops WHERE bucket_id = ?').all(b.id) as {
        op: string; object_type: string; object_id: string; checksum: number;
      }[];
      expect(ops.reduce((s, o) => (s + o.checksum) % 2 ** 32, 0), b.name).toBe(b.checksum);
      const live = ops.filter((o) => o.op !== 'MOVE').map((o) => `${o.object_type}/${o.object_id}`);
      expect(new Set(live).size, b.name).toBe(live.length);
    }
    // Bob holds the reopened notebook scope under a new name, and no note scope after the note went.
    const names = store.subscriptions(bob).map((b) => b.name);
    expect(names.filter((n) => n.startsWith('notebook[')).length).toBe(1);
    expect(names.some((n) => n.startsWith('note['))).toBe(false);
    expect(db.prepare("SELECT count(*) AS n FROM ops WHERE object_id = 'n1' AND op = 'PUT'").get()).toEqual({ n: 0 });
    db.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it('logs the same ops when the writer says what it knows of a new row', () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fq-store-'));
    const log = (knows: boolean) => {
      const db = openDb(path.join(dir, `${knows}.db`));
      const store = new DataStore(db);
      store.upsert('notebooks', { id: 'nb', owner_id: 'ann', name: 'A' });
      // A shared notebook: a note's rows also go to the notebook's bucket, found through the note.
      store.upsert('notebook_shares', { id: 's', notebook_id: 'nb', owner_id: 'ann', recipient_id: 'bob', role: 'view', status: 'accepted' });
      store.batch(() => {
        const note = store.upsert('notes', { id: 'n', owner_id: 'ann', notebook_id: 'nb', title: 't' }, knows ? { old: undefined, newId: true } : undefined);
        const child = knows ? { old: undefined, note, newId: true } : undefined;
        store.upsert('note_updates', { id: 'u', note_id: 'n', owner_id: 'ann', update_b64: 'AA==' }, child);
        store.upsert('note_tags', { id: 'nt', note_id: 'n', tag_id: 'tg', owner_id: 'ann' }, child);
      });
      const ops = db.prepare('SELECT b.name, o.op, o.object_type, o.object_id, o.data, o.checksum FROM ops o JOIN buckets b ON b.id = o.bucket_id ORDER BY o.op_id').all();
      const buckets = db.prepare('SELECT name, checksum, op_count FROM buckets ORDER BY name').all();
      db.close();
      return { ops, buckets };
    };
    try {
      const plain = log(false);
      expect(plain.ops.filter((o) => (o as { name: string }).name.startsWith('notebook[')).length).toBeGreaterThan(3);
      expect(log(true)).toEqual(plain);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
