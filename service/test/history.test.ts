import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import type { DocJson } from '@fernquill/document';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { openDb } from '../src/db.js';
import { DOCUMENT_FRAGMENT, documentUpdateFromJson } from '../src/documents.js';
import { NoteHistory } from '../src/history/history.js';
import { DataStore } from '../src/sync/store.js';
import {
  defaultNotebookOf, noteRowOf, seedShare, signUp, startTestService, uploadOps, type Account, type TestService,
} from './helpers.js';

const p = (value: string): DocJson => ({ type: 'paragraph', content: [{ type: 'text', text: value }] });
const doc = (...content: DocJson[]): DocJson => ({ type: 'doc', content });

/** One person's copy of a note's document: local edits become updates to upload. */
class Copy {
  private readonly doc = new Y.Doc();
  private pending: Uint8Array[] = [];

  constructor() {
    this.doc.on('update', (update: Uint8Array, origin: unknown) => {
      if (origin !== 'remote') this.pending.push(update);
    });
  }

  receive(updates: readonly Uint8Array[]): this {
    for (const u of updates) Y.applyUpdate(this.doc, u, 'remote');
    return this;
  }

  start(json: DocJson): this {
    Y.applyUpdate(this.doc, documentUpdateFromJson(json));
    return this;
  }

  type(paragraph: number, at: number, value: string): this {
    const element = this.doc.getXmlFragment(DOCUMENT_FRAGMENT).get(paragraph) as Y.XmlElement;
    (element.get(0) as Y.XmlText).insert(at, value);
    return this;
  }

  take(): Uint8Array[] {
    const out = this.pending;
    this.pending = [];
    return out;
  }
}

/** A shared note with its log of uploaded updates, so that each person's copy can catch up. */
class Note {
  readonly id = crypto.randomUUID();
  readonly log: Uint8Array[] = [];

  constructor(readonly svc: TestService, readonly owner: Account) {}

  async create(title: string, json: DocJson): Promise<void> {
    const res = await uploadOps(this.owner, [
      { op: 'PUT', type: 'notes', id: this.id, data: noteRowOf(this.owner, defaultNotebookOf(this.svc, this.owner), title) },
    ]);
    expect(res.body.rejected).toEqual([]);
    await this.send(this.owner, new Copy().start(json));
  }

  copy(): Copy {
    return new Copy().receive(this.log);
  }

  async send(who: Account, copy: Copy): Promise<void> {
    const updates = copy.take();
    this.log.push(...updates);
    const ops = updates.map((u) => ({
      op: 'PUT', type: 'note_updates', id: crypto.randomUUID(),
      data: { note_id: this.id, update_b64: Buffer.from(u).toString('base64'), created_at: new Date().toISOString() },
    }));
    const res = await uploadOps(who, ops);
    expect(res.body.rejected).toEqual([]);
    // Snapshots are taken right after the upload's transaction.
    await new Promise((resolve) => setImmediate(resolve));
  }

  async rename(who: Account, title: string): Promise<void> {
    const res = await uploadOps(who, [{ op: 'PATCH', type: 'notes', id: this.id, data: { title, updated_by: who.user.id } }]);
    expect(res.body.rejected).toEqual([]);
  }
}

interface Versions {
  versions: { id: string; title: string; created_at: string; content_bytes: number; created_by: string; edited_by: string[] }[];
  authors: { id: string; name: string }[];
}

let svc: TestService;
beforeAll(async () => {
  svc = await startTestService({ snapshotSeconds: 0 });
});
afterAll(() => svc.stop());

describe('versions', () => {
  it('keeps a snapshot of each change of the text, newest first, with who edited it', async () => {
    const ann = await signUp(svc, 'Ann');
    const bob = await signUp(svc, 'Bob');
    const note = new Note(svc, ann);
    await note.create('Plan', doc(p('Buy milk')));
    seedShare(svc, 'note', ann, bob, note.id, 'edit');
    await note.send(ann, note.copy().type(0, 8, ' and bread'));
    await note.rename(ann, 'Shopping');
    await note.send(bob, note.copy().type(0, 0, 'Please '));

    const list = await ann.client.call<Versions>('GET', `/api/notes/${note.id}/versions`);
    expect(list.status).toBe(200);
    expect(list.body.versions.map((v) => [v.title, v.edited_by])).toEqual([
      ['Shopping', [bob.user.id]],
      ['Plan', [ann.user.id]],
      ['Plan', [ann.user.id]],
    ]);
    expect(list.body.authors).toEqual(expect.arrayContaining([{ id: ann.user.id, name: 'Ann' }, { id: bob.user.id, name: 'Bob' }]));
    const [latest] = list.body.versions;
    expect(latest!.created_by).toBe(bob.user.id);

    const detail = await bob.client.call<{ version: { content_json: DocJson; title: string } }>(
      'GET', `/api/notes/${note.id}/versions/${latest!.id}`,
    );
    expect(detail.body.version).toMatchObject({ title: 'Shopping', content_json: doc(p('Please Buy milk and bread')) });
    expect(latest!.content_bytes).toBe(Buffer.byteLength(JSON.stringify(detail.body.version.content_json)));
  });

  it('shows nothing of a note to someone without access', async () => {
    const ann = await signUp(svc, 'Ann');
    const eve = await signUp(svc, 'Eve');
    const note = new Note(svc, ann);
    await note.create('Secret', doc(p('x')));
    const [version] = (await ann.client.call<Versions>('GET', `/api/notes/${note.id}/versions`)).body.versions;
    for (const [method, route] of [
      ['GET', 'versions'], ['GET', `versions/${version!.id}`], ['GET', 'changes'], ['POST', 'seen'],
    ] as const) {
      const res = await eve.client.call(method, `/api/notes/${note.id}/${route}`, method === 'POST' ? {} : undefined);
      expect(res.status, route).toBe(404);
    }
    expect((await ann.client.call('GET', `/api/notes/${note.id}/versions/${crypto.randomUUID()}`)).status).toBe(404);
  });

  it('forgets the history of a deleted note', async () => {
    const ann = await signUp(svc, 'Ann');
    const note = new Note(svc, ann);
    await note.create('Gone', doc(p('x')));
    await uploadOps(ann, [{ op: 'DELETE', type: 'notes', id: note.id }]);
    const left = svc.app.db.prepare('SELECT count(*) AS n FROM note_versions WHERE note_id = ?').get(note.id) as { n: number };
    expect(left.n).toBe(0);
  });

  it('takes a snapshot around updates that cannot be read', async () => {
    const ann = await signUp(svc, 'Ann');
    const note = new Note(svc, ann);
    await note.create('Odd', doc(p('kept')));
    const res = await uploadOps(ann, [{
      op: 'PUT', type: 'note_updates', id: crypto.randomUUID(),
      data: { note_id: note.id, update_b64: 'AQID', created_at: new Date().toISOString() },
    }]);
    expect(res.body.rejected).toEqual([]);
    await note.send(ann, note.copy().type(0, 4, '!'));
    const list = await ann.client.call<Versions>('GET', `/api/notes/${note.id}/versions`);
    const detail = await ann.client.call<{ version: { content_json: DocJson } }>('GET', `/api/notes/${note.id}/versions/${list.body.versions[0]!.id}`);
    expect(detail.body.version.content_json).toEqual(doc(p('kept!')));
  });
});

describe('the snapshot interval', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fq-history-'));
  afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

  it('takes at most one snapshot per interval, naming everyone who edited since the last', async () => {
    const db = openDb(path.join(dir, 'interval.db'));
    const store = new DataStore(db);
    let clock = Date.parse('2026-05-01T09:00:00.000Z');
    const history = new NoteHistory(db, store, 30 * 60_000, () => clock);
    const copy = new Copy().start(doc(p('one')));
    const write = (by: string, updates: Uint8Array[]) =>
      db.transaction(() => {
        for (const u of updates)
          store.upsert('note_updates', { id: crypto.randomUUID(), note_id: 'n1', owner_id: 'ann', update_b64: Buffer.from(u).toString('base64'), created_by: by });
      })();
    const count = () => history.versions('n1').length;
    db.transaction(() => store.upsert('notes', { id: 'n1', owner_id: 'ann', title: 'T' }))();

    write('ann', copy.take());
    await new Promise((resolve) => setImmediate(resolve));
    expect(count()).toBe(1);
    clock += 10 * 60_000;
    write('bob', copy.type(0, 3, ' two').take());
    clock += 10 * 60_000;
    write('ann', copy.type(0, 7, ' three').take());
    await new Promise((resolve) => setImmediate(resolve));
    expect(count()).toBe(1);

    // An update that changes nothing of the text makes no version.
    clock += 11 * 60_000;
    expect(history.snapshotIfDue('n1')).toMatchObject({ edited_by: JSON.stringify(['bob', 'ann']) });
    write('bob', [Y.encodeStateAsUpdate(new Y.Doc())]);
    clock += 31 * 60_000;
    expect(history.snapshotIfDue('n1')).toBeNull();
    expect(count()).toBe(2);
    history.close();
    db.close();
  });
});

describe('changes of a shared note', () => {
  interface Changes {
    changes: {
      since: { createdAt: string; content: DocJson; title: string } | null;
      current: { versionId: string; content: DocJson; title: string };
      steps: { content: DocJson; title: string; createdBy: string; createdAt: string }[];
      fresh: boolean;
      authors: { id: string; name: string }[];
    };
    people: { id: string; name: string }[];
  }
  const changes = async (a: Account, note: Note) => {
    const res = await a.client.call<Changes>('GET', `/api/notes/${note.id}/changes`);
    expect(res.status).toBe(200);
    return res.body;
  };

  it('is only offered for notes shared with someone', async () => {
    const ann = await signUp(svc, 'Ann');
    const note = new Note(svc, ann);
    await note.create('Mine', doc(p('x')));
    const res = await ann.client.call('GET', `/api/notes/${note.id}/changes`);
    expect(res.status).toBe(404);
    expect(res.body.error).toBe('not_shared');
  });

  it('shows the steps since what the person saw, and the last seen ones once nothing is new', async () => {
    const ann = await signUp(svc, 'Ann');
    const bob = await signUp(svc, 'Bob');
    const note = new Note(svc, ann);
    await note.create('Plan', doc(p('Buy milk')));
    seedShare(svc, 'notebook', ann, bob, defaultNotebookOf(svc, ann), 'edit');
    await note.send(bob, note.copy().type(0, 8, ' and bread'));

    let seen = await changes(ann, note);
    expect(seen.changes).toMatchObject({ since: null, fresh: true, current: { title: 'Plan', content: doc(p('Buy milk and bread')) } });
    expect(seen.changes.steps.map((s) => [s.createdBy, s.content])).toEqual([
      [ann.user.id, doc(p('Buy milk'))],
      [bob.user.id, doc(p('Buy milk and bread'))],
    ]);
    expect(seen.changes.authors).toEqual([{ id: ann.user.id, name: 'Ann' }, { id: bob.user.id, name: 'Bob' }]);
    expect(seen.people).toEqual([{ id: ann.user.id, name: 'Ann' }, { id: bob.user.id, name: 'Bob' }]);
    expect((await ann.client.call('POST', `/api/notes/${note.id}/seen`, { versionId: seen.changes.current.versionId })).status).toBe(200);

    // Bob's own changes are nothing new to him; Ann's next one is.
    expect((await changes(bob, note)).changes.fresh).toBe(true);
    await note.send(bob, note.copy().type(0, 0, 'Please '));
    await note.rename(bob, 'Shopping');
    const next = await changes(ann, note);
    expect(next.changes).toMatchObject({
      fresh: true,
      since: { title: 'Plan', content: doc(p('Buy milk and bread')), createdAt: expect.any(String) },
      current: { title: 'Shopping' },
    });
    expect(next.changes.steps.map((s) => [s.createdBy, s.title])).toEqual([[bob.user.id, 'Shopping']]);

    expect((await ann.client.call('POST', `/api/notes/${note.id}/seen`, {})).status).toBe(200);
    const after = await changes(ann, note);
    expect(after.changes.fresh).toBe(false);
    // Already seen: the last changes again, from the state seen before them.
    expect(after.changes.since).toMatchObject({ content: doc(p('Buy milk and bread')) });
    expect(after.changes.steps).toHaveLength(1);
    expect((await ann.client.call('POST', `/api/notes/${note.id}/seen`, { versionId: crypto.randomUUID() })).status).toBe(404);
  });

  it('forgets what a deleted account saw', async () => {
    const ann = await signUp(svc, 'Ann');
    const bob = await signUp(svc, 'Bob');
    const note = new Note(svc, ann);
    await note.create('Plan', doc(p('x')));
    seedShare(svc, 'note', ann, bob, note.id, 'view');
    await bob.client.call('POST', `/api/notes/${note.id}/seen`, {});
    expect((await bob.client.call('POST', '/api/account/delete', { confirm: 'DELETE' })).status).toBe(200);
    const left = svc.app.db.prepare('SELECT count(*) AS n FROM note_seen WHERE user_id = ?').get(bob.user.id) as { n: number };
    expect(left.n).toBe(0);
  });
});
