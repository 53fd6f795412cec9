import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Client, StreamReader, replay, signUp, startTestService, syncRequest, syncToken, type Account, type TestService } from './helpers.js';

let svc: TestService;
beforeAll(async () => {
  svc = await startTestService();
});
afterAll(() => svc.stop());

const now = '2026-01-01T00:00:00.000Z';

async function defaultNotebook(a: Account): Promise<string> {
  const nb = svc.app.store.where('notebooks', 'owner_id', a.user.id).find((r) => r.is_default === 1);
  return nb!.id;
}

function noteRow(a: Account, notebookId: string, title: string): Record<string, unknown> {
  return {
    owner_id: a.user.id, notebook_id: notebookId, title, snippet: '', plain_text: '', content_bytes: 0, word_count: 0,
    char_count: 0, has_todo_open: 0, has_todo_done: 0, has_encrypted: 0, source: 'app', is_template: 0,
    created_by: a.user.id, updated_by: a.user.id, created_at: now, updated_at: now,
  };
}

async function upload(a: Account, ops: unknown[]) {
  return a.client.call<{ rejected: { type: string; code: string; id: string }[] }>('POST', '/api/sync/upload', { ops });
}

/** A share as the sharing routes will write it; those routes come later, the stream must honour rows already. */
function share(kind: 'notebook' | 'note', owner: Account, recipient: Account, target: string, role: string, status = 'accepted') {
  const id = crypto.randomUUID();
  svc.app.store.db.transaction(() =>
    svc.app.store.upsert(kind === 'notebook' ? 'notebook_shares' : 'note_shares', {
      id, [kind === 'notebook' ? 'notebook_id' : 'note_id']: target, owner_id: owner.user.id, recipient_id: recipient.user.id,
      recipient_email: recipient.email, role, status,
    }),
  )();
  return id;
}

describe('sync stream', () => {
  it('serves a new account exactly its own rows with matching checksums', async () => {
    const ann = await signUp(svc, 'Ann');
    const bob = await signUp(svc, 'Bob');
    const nb = await defaultNotebook(ann);
    const noteId = crypto.randomUUID();
    expect((await upload(ann, [{ op: 'PUT', type: 'notes', id: noteId, data: noteRow(ann, nb, 'Hello') }])).body.rejected).toEqual([]);

    const { token } = await syncToken(ann);
    const stream = await StreamReader.open(svc, token);
    expect(stream.status).toBe(200);
    await stream.waitFor((l) => 'checkpoint_complete' in l);
    const rows = replay(stream.lines);
    expect([...rows.get('notebooks')!.keys()]).toEqual([nb]);
    expect(rows.get('notes')!.get(noteId)).toMatchObject({ title: 'Hello', word_count: 0, owner_id: ann.user.id });
    expect(rows.get('profiles')!.has(ann.user.id)).toBe(true);
    // Nothing of Bob's reaches Ann.
    const bobNb = await defaultNotebook(bob);
    expect(JSON.stringify(stream.lines)).not.toContain(bobNb);
    expect(stream.lines.some((l) => 'token_expires_in' in l)).toBe(true);
    stream.close();
  });

  it('resumes after the op ids the client already holds', async () => {
    const ann = await signUp(svc, 'Ann');
    const { token } = await syncToken(ann);
    const first = await StreamReader.open(svc, token);
    await first.waitFor((l) => 'checkpoint_complete' in l);
    first.close();
    const cp = first.lines[0].checkpoint as { last_op_id: string; buckets: { bucket: string }[] };
    const nb = await defaultNotebook(ann);
    await upload(ann, [{ op: 'PATCH', type: 'notebooks', id: nb, data: { name: 'Renamed' } }]);

    const again = await StreamReader.open(svc, token, { buckets: [{ name: cp.buckets[0].bucket, after: cp.last_op_id }] });
    await again.waitFor((l) => 'checkpoint_complete' in l);
    const data = again.lines.filter((l) => 'data' in l).flatMap((l) => (l.data as { data: { op_id: string; op: string }[] }).data);
    expect(data.every((op) => BigInt(op.op_id) > BigInt(cp.last_op_id))).toBe(true);
    expect(data.map((op) => op.op)).toContain('PUT');
    // The earlier PUT of the notebook, superseded, still counts towards the checksum.
    expect(() => replay([...first.lines, ...again.lines])).not.toThrow();
    again.close();
  });

  it('pushes an upload to the other device and honours the write checkpoint', async () => {
    const ann = await signUp(svc, 'Ann');
    const a = await syncToken(ann);
    const b = await syncToken(ann);
    const streamA = await StreamReader.open(svc, a.token, { client_id: 'client-a' });
    const streamB = await StreamReader.open(svc, b.token, { client_id: 'client-b' });
    await streamA.waitFor((l) => 'checkpoint_complete' in l);
    await streamB.waitFor((l) => 'checkpoint_complete' in l);
    const markA = streamA.lines.length;
    const markB = streamB.lines.length;

    const tagId = crypto.randomUUID();
    await upload(ann, [{ op: 'PUT', type: 'tags', id: tagId, data: { name: 'work', created_at: now, updated_at: now } }]);
    const wc = await syncRequest(svc, 'GET', '/write-checkpoint2.json?client_id=client-a', { token: a.token });
    expect(wc.status).toBe(200);
    const target = (JSON.parse(wc.text) as { data: { write_checkpoint: string } }).data.write_checkpoint;

    const i = await streamA.waitFor(
      (l) => 'checkpoint_diff' in l && (l.checkpoint_diff as { write_checkpoint?: string }).write_checkpoint === target,
      markA,
    );
    await streamA.waitFor((l) => 'checkpoint_complete' in l, i);
    expect(replay(streamA.lines).get('tags')!.get(tagId)).toMatchObject({ name: 'work', owner_id: ann.user.id });
    await streamB.waitFor((l) => 'checkpoint_complete' in l, markB);
    expect(replay(streamB.lines).get('tags')!.has(tagId)).toBe(true);
    // Another client's write checkpoint never shows on this stream.
    expect(streamB.lines.some((l) => JSON.stringify(l).includes('"write_checkpoint"'))).toBe(false);
    streamA.close();
    streamB.close();
  });

  it('brings a shared notebook to its recipient and takes it away when the share ends', async () => {
    const owner = await signUp(svc, 'Olga');
    const guest = await signUp(svc, 'Gus');
    const nb = await defaultNotebook(owner);
    const noteId = crypto.randomUUID();
    const updateId = crypto.randomUUID();
    await upload(owner, [
      { op: 'PUT', type: 'notes', id: noteId, data: noteRow(owner, nb, 'Shared plan') },
      { op: 'PUT', type: 'note_updates', id: updateId, data: { note_id: noteId, update_b64: 'AQID', created_at: now } },
    ]);
    const { token } = await syncToken(guest);
    const stream = await StreamReader.open(svc, token);
    await stream.waitFor((l) => 'checkpoint_complete' in l);
    expect(replay(stream.lines).get('notes')?.has(noteId) ?? false).toBe(false);

    const pending = share('notebook', owner, guest, nb, 'edit', 'pending');
    let mark = stream.lines.length;
    await stream.waitFor((l) => 'checkpoint_complete' in l, mark);
    let rows = replay(stream.lines);
    expect(rows.get('notebook_shares')!.get(pending)).toMatchObject({ status: 'pending' });
    expect(rows.get('notes')?.has(noteId) ?? false).toBe(false);

    mark = stream.lines.length;
    svc.app.store.db.transaction(() => svc.app.store.patch('notebook_shares', pending, { status: 'accepted' }))();
    await stream.waitFor((l) => 'checkpoint_complete' in l, mark);
    rows = replay(stream.lines);
    expect(rows.get('notes')!.get(noteId)).toMatchObject({ title: 'Shared plan', owner_id: owner.user.id });
    expect(rows.get('note_updates')!.get(updateId)).toMatchObject({ update_b64: 'AQID', created_by: owner.user.id });
    expect(rows.get('notebooks')!.has(nb)).toBe(true);

    // The recipient (edit role) writes into the owner's notebook; the note belongs to the owner.
    const guestNote = crypto.randomUUID();
    const res = await upload(guest, [{ op: 'PUT', type: 'notes', id: guestNote, data: { ...noteRow(guest, nb, 'From Gus'), owner_id: null } }]);
    expect(res.body.rejected).toEqual([]);
    expect(svc.app.store.get('notes', guestNote)!.owner_id).toBe(owner.user.id);

    mark = stream.lines.length;
    svc.app.store.db.transaction(() => svc.app.store.remove('notebook_shares', pending))();
    await stream.waitFor((l) => 'checkpoint_diff' in l && (l.checkpoint_diff as { removed_buckets: string[] }).removed_buckets.length > 0, mark);
    await stream.waitFor((l) => 'checkpoint_complete' in l, mark);
    rows = replay(stream.lines);
    expect(rows.get('notes')?.has(noteId) ?? false).toBe(false);
    expect(rows.get('notebooks')?.has(nb) ?? false).toBe(false);
    stream.close();
  });

  it('moves a note and its children between shared scopes', async () => {
    const owner = await signUp(svc, 'Olga');
    const guest = await signUp(svc, 'Gus');
    const shared = await defaultNotebook(owner);
    const privateNb = crypto.randomUUID();
    const noteId = crypto.randomUUID();
    const upd = crypto.randomUUID();
    await upload(owner, [
      { op: 'PUT', type: 'notebooks', id: privateNb, data: { name: 'Private', is_default: 0, created_at: now, updated_at: now } },
      { op: 'PUT', type: 'notes', id: noteId, data: noteRow(owner, privateNb, 'Secret') },
      { op: 'PUT', type: 'note_updates', id: upd, data: { note_id: noteId, update_b64: 'AA==', created_at: now } },
    ]);
    share('notebook', owner, guest, shared, 'view');
    const { token } = await syncToken(guest);
    const stream = await StreamReader.open(svc, token);
    await stream.waitFor((l) => 'checkpoint_complete' in l);
    expect(replay(stream.lines).get('notes')?.has(noteId) ?? false).toBe(false);

    let mark = stream.lines.length;
    await upload(owner, [{ op: 'PATCH', type: 'notes', id: noteId, data: { notebook_id: shared } }]);
    await stream.waitFor((l) => 'checkpoint_complete' in l, mark);
    let rows = replay(stream.lines);
    expect(rows.get('notes')!.has(noteId)).toBe(true);
    expect(rows.get('note_updates')!.has(upd)).toBe(true);

    mark = stream.lines.length;
    await upload(owner, [{ op: 'PATCH', type: 'notes', id: noteId, data: { notebook_id: privateNb } }]);
    await stream.waitFor((l) => 'checkpoint_complete' in l, mark);
    rows = replay(stream.lines);
    expect(rows.get('notes')?.has(noteId) ?? false).toBe(false);
    expect(rows.get('note_updates')?.has(upd) ?? false).toBe(false);
    stream.close();
  });

  it('ends the stream of a removed device and refuses its tokens', async () => {
    const ann = await signUp(svc, 'Ann');
    const { token, deviceId } = await syncToken(ann);
    const stream = await StreamReader.open(svc, token);
    await stream.waitFor((l) => 'checkpoint_complete' in l);
    expect((await ann.client.call('DELETE', `/api/devices/${deviceId}`)).status).toBe(200);
    await stream.waitFor((l) => l.token_expires_in === 0);
    const again = await syncRequest(svc, 'POST', '/sync/stream', { token, body: {} });
    expect(again.status).toBe(401);
    stream.close();
  });
});

describe('upload rules', () => {
  it('applies what the user may write and rejects the rest with a code', async () => {
    const ann = await signUp(svc, 'Ann');
    const eve = await signUp(svc, 'Eve');
    const viewer = await signUp(svc, 'Vic');
    const nb = await defaultNotebook(ann);
    const noteId = crypto.randomUUID();
    const tagId = crypto.randomUUID();
    await upload(ann, [
      { op: 'PUT', type: 'notes', id: noteId, data: noteRow(ann, nb, 'Mine') },
      { op: 'PUT', type: 'tags', id: tagId, data: { name: 'a', created_at: now } },
    ]);
    share('note', ann, viewer, noteId, 'view');

    const cases: { who: Account; op: Record<string, unknown>; code: string | null }[] = [
      { who: eve, op: { op: 'PATCH', type: 'notes', id: noteId, data: { title: 'pwned' } }, code: 'forbidden' },
      { who: eve, op: { op: 'DELETE', type: 'notes', id: noteId }, code: 'forbidden' },
      { who: eve, op: { op: 'PUT', type: 'notes', id: noteId, data: noteRow(eve, nb, 'overwrite') }, code: 'forbidden' },
      { who: eve, op: { op: 'PUT', type: 'notes', id: crypto.randomUUID(), data: noteRow(eve, nb, 'into Ann') }, code: 'forbidden' },
      { who: eve, op: { op: 'PUT', type: 'tags', id: crypto.randomUUID(), data: { owner_id: ann.user.id, name: 'x' } }, code: 'forbidden' },
      { who: eve, op: { op: 'PATCH', type: 'tags', id: tagId, data: { name: 'b' } }, code: 'forbidden' },
      { who: eve, op: { op: 'PUT', type: 'note_updates', id: crypto.randomUUID(), data: { note_id: noteId, update_b64: 'AA==' } }, code: 'forbidden' },
      { who: eve, op: { op: 'PUT', type: 'preferences', id: crypto.randomUUID(), data: { user_id: ann.user.id, key: 'theme', value: '"dark"' } }, code: 'forbidden' },
      { who: eve, op: { op: 'PUT', type: 'profiles', id: ann.user.id, data: { display_name: 'x' } }, code: 'forbidden' },
      { who: eve, op: { op: 'PUT', type: 'note_shares', id: crypto.randomUUID(), data: { note_id: noteId, recipient_id: eve.user.id, role: 'full', status: 'accepted' } }, code: 'forbidden' },
      { who: viewer, op: { op: 'PATCH', type: 'notes', id: noteId, data: { title: 'viewer edit' } }, code: 'forbidden' },
      { who: viewer, op: { op: 'PUT', type: 'note_updates', id: crypto.randomUUID(), data: { note_id: noteId, update_b64: 'AA==' } }, code: 'forbidden' },
      { who: ann, op: { op: 'PATCH', type: 'notes', id: crypto.randomUUID(), data: { title: 'x' } }, code: 'not_found' },
      { who: ann, op: { op: 'PUT', type: 'notes', id: crypto.randomUUID(), data: { ...noteRow(ann, nb, 'x'), colour: 'red' } }, code: 'unknown_column' },
      { who: ann, op: { op: 'PUT', type: 'notes', id: crypto.randomUUID(), data: { ...noteRow(ann, nb, 'x'), word_count: 'many' } }, code: 'invalid_value' },
      { who: ann, op: { op: 'PUT', type: 'widgets', id: crypto.randomUUID(), data: {} }, code: 'unknown_table' },
      // Kept in the default notebook, not refused: the notebook may have been deleted on another device.
      { who: ann, op: { op: 'PUT', type: 'notes', id: crypto.randomUUID(), data: noteRow(ann, crypto.randomUUID(), 'x') }, code: null },
      { who: ann, op: { op: 'PUT', type: 'attachments', id: crypto.randomUUID(), data: { note_id: noteId, status: 'ready' } }, code: 'forbidden' },
      { who: ann, op: { op: 'PATCH', type: 'notes', id: noteId, data: { title: 'Still mine', word_count: true } }, code: null },
      { who: ann, op: { op: 'DELETE', type: 'tags', id: crypto.randomUUID() }, code: null },
    ];
    for (const c of cases) {
      const res = await upload(c.who, [c.op]);
      expect(res.status, JSON.stringify(c.op)).toBe(200);
      expect(res.body.rejected.map((r) => r.code), JSON.stringify(c.op)).toEqual(c.code === null ? [] : [c.code]);
    }
    const note = svc.app.store.get('notes', noteId)!;
    expect(note.title).toBe('Still mine');
    expect(note.word_count).toBe(1);
    expect(svc.app.store.get('tags', tagId)!.name).toBe('a');
  });

  it('applies the accepted part of a batch in order and refuses malformed batches whole', async () => {
    const ann = await signUp(svc, 'Ann');
    const nb = await defaultNotebook(ann);
    const a = crypto.randomUUID();
    const b = crypto.randomUUID();
    const res = await upload(ann, [
      { op: 'PUT', type: 'notes', id: a, data: noteRow(ann, nb, 'A') },
      { op: 'PUT', type: 'nope', id: b, data: {} },
      { op: 'PATCH', type: 'notes', id: a, data: { title: 'A2' } },
    ]);
    expect(res.body.rejected).toEqual([{ op: 'PUT', type: 'nope', id: b, code: 'unknown_table' }]);
    expect(svc.app.store.get('notes', a)!.title).toBe('A2');

    for (const bad of [{}, { ops: 'x' }, { ops: [{ op: 'MERGE', type: 'notes', id: a }] }, { ops: [{ op: 'PUT', type: 'notes' }] }, { ops: [{ op: 'PUT', type: 'notes', id: a, data: [1] }] }]) {
      const r = await ann.client.call('POST', '/api/sync/upload', bad);
      expect(r.status, JSON.stringify(bad)).toBe(400);
    }
    const notJson = await fetch(svc.notesUrl + '/api/sync/upload', {
      method: 'POST', headers: { authorization: `Bearer ${ann.client.token}`, 'content-type': 'application/json' }, body: '{"ops": [',
    });
    expect(notJson.status).toBe(400);
    const stranger = new Client(svc.notesUrl);
    stranger.token = 'nope';
    expect((await stranger.call('POST', '/api/sync/upload', { ops: [] })).status).toBe(401);
  });

  it('deletes a note with its updates, tag links and attachments rows', async () => {
    const ann = await signUp(svc, 'Ann');
    const nb = await defaultNotebook(ann);
    const n = crypto.randomUUID();
    const tag = crypto.randomUUID();
    const link = crypto.randomUUID();
    await upload(ann, [
      { op: 'PUT', type: 'notes', id: n, data: noteRow(ann, nb, 'Doomed') },
      { op: 'PUT', type: 'note_updates', id: crypto.randomUUID(), data: { note_id: n, update_b64: 'AA==' } },
      { op: 'PUT', type: 'tags', id: tag, data: { name: 't' } },
      { op: 'PUT', type: 'note_tags', id: link, data: { note_id: n, tag_id: tag } },
    ]);
    expect((await upload(ann, [{ op: 'DELETE', type: 'notes', id: n }])).body.rejected).toEqual([]);
    expect(svc.app.store.where('note_updates', 'note_id', n)).toEqual([]);
    expect(svc.app.store.get('note_tags', link)).toBeUndefined();
    expect(svc.app.store.get('tags', tag)).toBeDefined();
  });
});

describe('sync listener', () => {
  it('answers preflights for the app origins only', async () => {
    const cases: [string, number][] = [
      ['fernquill://localhost', 204],
      ['http://fernquill.localhost:41234', 204],
      ['http://fernquill.localhost', 204],
      ['https://fernquill.localhost:41234', 403],
      ['http://evil.example', 403],
      ['http://fernquill.localhost.evil.example', 403],
    ];
    for (const [origin, status] of cases) {
      const r = await syncRequest(svc, 'OPTIONS', '/sync/stream', {
        origin, headers: { 'access-control-request-method': 'POST', 'access-control-request-headers': 'authorization,content-type,x-user-agent' },
      });
      expect(r.status, origin).toBe(status);
      if (status === 204) {
        expect(r.headers['access-control-allow-origin']).toBe(origin);
        expect(r.headers['access-control-allow-headers']).toBe('authorization, content-type, x-user-agent');
      } else {
        expect(r.headers['access-control-allow-origin']).toBeUndefined();
      }
    }
  });

  it('refuses requests without a valid token', async () => {
    for (const token of [undefined, 'not-a-token']) {
      expect((await syncRequest(svc, 'POST', '/sync/stream', { token, body: {} })).status).toBe(401);
      expect((await syncRequest(svc, 'GET', '/write-checkpoint2.json?client_id=x', { token })).status).toBe(401);
    }
  });
});

describe('account deletion', () => {
  it('needs the confirmation, ends the sessions and takes shared rows away from recipients', async () => {
    const owner = await signUp(svc, 'Olga');
    const guest = await signUp(svc, 'Gus');
    const nb = await defaultNotebook(owner);
    const noteId = crypto.randomUUID();
    await upload(owner, [{ op: 'PUT', type: 'notes', id: noteId, data: noteRow(owner, nb, 'Going away') }]);
    share('notebook', owner, guest, nb, 'view');
    const { token } = await syncToken(guest);
    const stream = await StreamReader.open(svc, token);
    await stream.waitFor((l) => 'checkpoint_complete' in l);
    expect(replay(stream.lines).get('notes')!.has(noteId)).toBe(true);

    expect((await owner.client.call('POST', '/api/account/delete', { confirm: 'delete' })).status).toBe(400);
    const mark = stream.lines.length;
    expect((await owner.client.call('POST', '/api/account/delete', { confirm: 'DELETE' })).status).toBe(200);
    await stream.waitFor((l) => 'checkpoint_complete' in l, mark);
    expect(replay(stream.lines).get('notes')?.has(noteId) ?? false).toBe(false);
    expect((await owner.client.call('GET', '/auth/session')).body).toEqual({ user: null });
    expect(svc.app.store.get('notes', noteId)).toBeUndefined();
    expect((await owner.client.signIn(owner.email, owner.password)).status).toBe(401);
    stream.close();
  });
});
