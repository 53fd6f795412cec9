import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openDb } from '../src/db.js';
import { AppliedUploads, KEEP_NEWEST_PER_DEVICE } from '../src/sync/applied.js';
import { StreamReader, replay, signUp, startTestService, syncToken, type Account, type TestService } from './helpers.js';

let svc: TestService;
beforeAll(async () => {
  svc = await startTestService({ uploadBodyLimit: 8 << 20 });
});
afterAll(() => svc.stop());

const now = '2026-01-01T00:00:00.000Z';
type Op = { op: string; type: string; id: string; data?: Record<string, unknown> };
type Answer = {
  rejected: { op: string; type: string; id: string; code: string }[];
  moved: { type: string; id: string; code: string; notebook_id: string }[];
};

function defaultNotebook(a: Account): string {
  return svc.app.store.where('notebooks', 'owner_id', a.user.id).find((r) => r.is_default === 1)!.id;
}

function noteRow(a: Account, notebookId: string, title: string): Record<string, unknown> {
  return {
    owner_id: a.user.id, notebook_id: notebookId, title, snippet: '', plain_text: '', content_bytes: 0, word_count: 0,
    char_count: 0, has_todo_open: 0, has_todo_done: 0, has_encrypted: 0, source: 'app', is_template: 0,
    created_by: a.user.id, updated_by: a.user.id, created_at: now, updated_at: now,
  };
}

async function upload(a: Account, ops: Op[], identity: { device?: string; upload_id?: string } = {}) {
  const res = await a.client.call<Answer>('POST', '/api/sync/upload', { ops, ...identity });
  expect(res.status, JSON.stringify(res.body)).toBe(200);
  return res.body;
}

const row = (table: 'notes' | 'notebooks' | 'tags' | 'note_tags' | 'shortcuts', id: string) => svc.app.store.get(table, id);

describe('a retried upload', () => {
  // A's upload is applied but its answer lost; B changes the note; A sends the same upload again.
  const cases: { name: string; first: (n: string, nb: string, a: Account) => Op[]; then: (n: string) => Op; check: (n: string) => void }[] = [
    {
      name: 'a rename made after it stands',
      first: (n) => [{ op: 'PATCH', type: 'notes', id: n, data: { title: 'from A' } }],
      then: (n) => ({ op: 'PATCH', type: 'notes', id: n, data: { title: 'from B' } }),
      check: (n) => expect(row('notes', n)!.title).toBe('from B'),
    },
    {
      name: 'a note trashed after it stays in the trash',
      first: (n) => [{ op: 'PATCH', type: 'notes', id: n, data: { trashed_at: null, title: 'restored on A' } }],
      then: (n) => ({ op: 'PATCH', type: 'notes', id: n, data: { trashed_at: '2026-02-01T00:00:00.000Z' } }),
      check: (n) => expect(row('notes', n)!.trashed_at).toBe('2026-02-01T00:00:00.000Z'),
    },
    {
      name: 'a note deleted for good after it stays deleted',
      first: (n, nb, a) => [{ op: 'PUT', type: 'notes', id: n, data: noteRow(a, nb, 'again') }],
      then: (n) => ({ op: 'DELETE', type: 'notes', id: n }),
      check: (n) => expect(row('notes', n)).toBeUndefined(),
    },
  ];
  it.each(cases)('$name', async ({ first, then, check }) => {
    const ann = await signUp(svc, 'Ann');
    const nb = defaultNotebook(ann);
    const n = crypto.randomUUID();
    await upload(ann, [{ op: 'PUT', type: 'notes', id: n, data: noteRow(ann, nb, 'Plan') }]);
    const identity = { device: 'device-a', upload_id: `client-a:${crypto.randomUUID()}` };
    const answer = await upload(ann, first(n, nb, ann), identity);
    await upload(ann, [then(n)], { device: 'device-b', upload_id: `client-b:${crypto.randomUUID()}` });
    expect(await upload(ann, first(n, nb, ann), identity)).toEqual(answer);
    check(n);
  });

  it('gets the first answer, refusals and moves included, and applies other writes under a reused identity', async () => {
    const ann = await signUp(svc, 'Ann');
    const n = crypto.randomUUID();
    const ops: Op[] = [
      { op: 'PUT', type: 'notes', id: n, data: noteRow(ann, crypto.randomUUID(), 'lost notebook') },
      { op: 'PUT', type: 'widgets', id: crypto.randomUUID(), data: {} },
    ];
    const identity = { device: 'device-a', upload_id: 'client-a:7' };
    const first = await upload(ann, ops, identity);
    expect(first.rejected.map((r) => r.code)).toEqual(['unknown_table']);
    expect(first.moved.map((m) => m.id)).toEqual([n]);
    expect(await upload(ann, ops, identity)).toEqual(first);

    // Same identity, different writes: not a retry (an identity can only repeat by mistake).
    const other = await upload(ann, [{ op: 'PATCH', type: 'notes', id: n, data: { title: 'next' } }], identity);
    expect(other).toEqual({ rejected: [], moved: [] });
    expect(row('notes', n)!.title).toBe('next');
  });

  it('is applied again when it carries no identity, as older devices send it', async () => {
    const ann = await signUp(svc, 'Ann');
    const n = crypto.randomUUID();
    const nb = defaultNotebook(ann);
    await upload(ann, [{ op: 'PUT', type: 'notes', id: n, data: noteRow(ann, nb, 'one') }]);
    await upload(ann, [{ op: 'PATCH', type: 'notes', id: n, data: { title: 'two' } }]);
    await upload(ann, [{ op: 'PUT', type: 'notes', id: n, data: noteRow(ann, nb, 'one') }]);
    expect(row('notes', n)!.title).toBe('one');
  });

  it('is remembered across a restart of the service', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fq-restart-'));
    const config = { ...svc.app.config, dataDir: dir, downloadsDir: path.join(dir, 'downloads') };
    const { startService } = await import('../src/service.js');
    let running = await startService(config);
    try {
      const ann = await signUp(running, 'Ann');
      const nb = running.app.store.where('notebooks', 'owner_id', ann.user.id)[0].id;
      const n = crypto.randomUUID();
      const identity = { device: 'device-a', upload_id: 'client-a:1' };
      const put = { ops: [{ op: 'PUT', type: 'notes', id: n, data: noteRow(ann, nb, 'A') }], ...identity };
      expect((await ann.client.call('POST', '/api/sync/upload', put)).status).toBe(200);
      await ann.client.call('POST', '/api/sync/upload', { ops: [{ op: 'DELETE', type: 'notes', id: n }] });
      await running.close();
      running = await startService({ ...config, notesPort: Number(new URL(ann.client.base).port) });
      // The first call may meet a kept-alive connection of the process that ended.
      await ann.client.call('GET', '/auth/session').catch(() => undefined);
      expect((await ann.client.call('POST', '/api/sync/upload', put)).status).toBe(200);
      expect(running.app.store.get('notes', n)).toBeUndefined();
    } finally {
      await running.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('remembered uploads', () => {
  it('forget old uploads but always keep the newest of each device', () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fq-applied-'));
    const db = openDb(path.join(dir, 'x.db'));
    const applied = new AppliedUploads(db);
    const day = 86_400_000;
    const start = Date.now() - 400 * day;
    // A device that uploaded a lot long ago, then went quiet; another still active.
    for (let i = 0; i < KEEP_NEWEST_PER_DEVICE + 50; i++) applied.remember('u', 'old', `old:${i}`, 'd', '{}', start + i);
    applied.remember('u', 'busy', 'busy:0', 'd', '{}', start);
    applied.remember('u', 'busy', 'busy:1', 'd', '{}', Date.now());
    applied.remember('u', 'old', 'old:last', 'd', '{}', Date.now() - 40 * day);

    expect(applied.find('u', 'old:0')).toBeUndefined();
    expect(applied.find('u', 'old:last')).toBeDefined();
    expect(applied.find('u', `old:${KEEP_NEWEST_PER_DEVICE + 49}`)).toBeDefined();
    const left = db.prepare("SELECT count(*) AS n FROM applied_uploads WHERE device = 'old'").get() as { n: number };
    expect(left.n).toBe(KEEP_NEWEST_PER_DEVICE);
    // Pruning one device leaves the other alone.
    expect(applied.find('u', 'busy:0')).toBeDefined();
    db.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });
});

describe('a notebook deleted on another device', () => {
  async function twoNotebooks() {
    const ann = await signUp(svc, 'Ann');
    const home = defaultNotebook(ann);
    const gone = crypto.randomUUID();
    await upload(ann, [{ op: 'PUT', type: 'notebooks', id: gone, data: { name: 'Trip', is_default: 0, created_at: now, updated_at: now } }]);
    return { ann, home, gone };
  }

  it('keeps a note written into it afterwards, with its document, in the default notebook', async () => {
    const { ann, home, gone } = await twoNotebooks();
    await upload(ann, [{ op: 'DELETE', type: 'notebooks', id: gone }]);
    const n = crypto.randomUUID();
    const first = crypto.randomUUID();
    const answer = await upload(ann, [
      { op: 'PUT', type: 'notes', id: n, data: noteRow(ann, gone, 'Written offline') },
      { op: 'PUT', type: 'note_updates', id: first, data: { note_id: n, owner_id: ann.user.id, update_b64: 'AQ==', created_at: now } },
    ]);
    expect(answer).toEqual({ rejected: [], moved: [{ op: 'PUT', type: 'notes', id: n, code: 'notebook_deleted', notebook_id: home }] });
    expect(row('notes', n)).toMatchObject({ notebook_id: home, trashed_at: null, title: 'Written offline' });
    // Typing that went on in later transactions lands too.
    const later = await upload(ann, [{ op: 'PUT', type: 'note_updates', id: crypto.randomUUID(), data: { note_id: n, update_b64: 'Ag==' } }]);
    expect(later.rejected).toEqual([]);
    expect(svc.app.store.where('note_updates', 'note_id', n)).toHaveLength(2);
  });

  it('keeps a note moved into it, and heals a note left inside a notebook that is gone', async () => {
    const { ann, home, gone } = await twoNotebooks();
    const moved = crypto.randomUUID();
    const orphan = crypto.randomUUID();
    await upload(ann, [
      { op: 'PUT', type: 'notes', id: moved, data: noteRow(ann, home, 'Moved') },
      { op: 'PUT', type: 'notes', id: orphan, data: noteRow(ann, home, 'Orphan') },
    ]);
    // What deletions left behind before they moved notes out.
    svc.app.db.prepare('UPDATE notes SET notebook_id = ? WHERE id = ?').run(crypto.randomUUID(), orphan);
    await upload(ann, [{ op: 'DELETE', type: 'notebooks', id: gone }]);
    const answer = await upload(ann, [
      { op: 'PATCH', type: 'notes', id: moved, data: { notebook_id: gone } },
      { op: 'PATCH', type: 'notes', id: orphan, data: { pinned_at: now } },
    ]);
    expect(answer.rejected).toEqual([]);
    expect(answer.moved.map((m) => [m.id, m.notebook_id])).toEqual([[moved, home], [orphan, home]]);
    expect(row('notes', moved)!.notebook_id).toBe(home);
    expect(row('notes', orphan)).toMatchObject({ notebook_id: home, pinned_at: now });
  });

  it('moves the notes its deleting device had not seen to the default notebook and the trash', async () => {
    const { ann, home, gone } = await twoNotebooks();
    const unseen = crypto.randomUUID();
    const trashed = crypto.randomUUID();
    const shortcut = crypto.randomUUID();
    await upload(ann, [
      { op: 'PUT', type: 'notes', id: unseen, data: noteRow(ann, gone, 'Unseen') },
      { op: 'PUT', type: 'notes', id: trashed, data: { ...noteRow(ann, gone, 'Old'), trashed_at: '2025-01-01T00:00:00.000Z' } },
      { op: 'PUT', type: 'shortcuts', id: shortcut, data: { notebook_id: gone, position: 0 } },
    ]);
    expect(await upload(ann, [{ op: 'DELETE', type: 'notebooks', id: gone }])).toEqual({ rejected: [], moved: [] });
    expect(row('notebooks', gone)).toBeUndefined();
    expect(row('shortcuts', shortcut)).toBeUndefined();
    expect(row('notes', unseen)).toMatchObject({ notebook_id: home });
    expect(row('notes', unseen)!.trashed_at).not.toBeNull();
    expect(row('notes', trashed)).toMatchObject({ notebook_id: home, trashed_at: '2025-01-01T00:00:00.000Z' });
  });

  it('is not deleted when another device made it the default meanwhile', async () => {
    const { ann, home, gone } = await twoNotebooks();
    const n = crypto.randomUUID();
    await upload(ann, [
      { op: 'PUT', type: 'notes', id: n, data: noteRow(ann, gone, 'Inside') },
      { op: 'PATCH', type: 'notebooks', id: home, data: { is_default: 0 } },
      { op: 'PATCH', type: 'notebooks', id: gone, data: { is_default: 1 } },
    ]);
    const answer = await upload(ann, [{ op: 'DELETE', type: 'notebooks', id: gone }]);
    expect(answer.rejected.map((r) => r.code)).toEqual(['default_notebook']);
    expect(row('notes', n)!.notebook_id).toBe(gone);
  });
});

describe('large uploads', () => {
  it('takes a transaction of more than 10,000 writes whole', async () => {
    const ann = await signUp(svc, 'Ann');
    const nb = defaultNotebook(ann);
    // An import of 10,001 notes made in one local transaction.
    const ops = Array.from({ length: 10_001 }, (_, i): Op => ({ op: 'PUT', type: 'notes', id: crypto.randomUUID(), data: noteRow(ann, nb, `n${i}`) }));
    const answer = await upload(ann, ops, { device: 'd', upload_id: 'x:1' });
    expect(answer.rejected).toEqual([]);
    expect(svc.app.store.where('notes', 'notebook_id', nb)).toHaveLength(10_001);
  });

  it('answers 413 for a body over the limit', async () => {
    const ann = await signUp(svc, 'Ann');
    const big = 'x'.repeat(9 << 20);
    const res = await ann.client.call('POST', '/api/sync/upload', {
      ops: [{ op: 'PUT', type: 'tags', id: crypto.randomUUID(), data: { name: big } }],
    });
    expect(res.status).toBe(413);
    expect(res.body).toMatchObject({ error: 'too_large' });
  });
});

describe('rules across devices', () => {
  // Two devices each choose a default while apart; or one chooses a notebook the other deleted.
  it.each([
    { name: 'the one set last wins', deleteFirst: false, expected: 'b' },
    { name: 'the old default stays when the new one is gone', deleteFirst: true, expected: 'first' },
  ])('keeps one default notebook: $name', async ({ deleteFirst, expected }) => {
    const ann = await signUp(svc, 'Ann');
    const ids: Record<string, string> = { first: defaultNotebook(ann), a: crypto.randomUUID(), b: crypto.randomUUID() };
    await upload(ann, [
      { op: 'PUT', type: 'notebooks', id: ids.a, data: { name: 'A', is_default: 0 } },
      { op: 'PUT', type: 'notebooks', id: ids.b, data: { name: 'B', is_default: 0 } },
    ]);
    const choose = (id: string): Op[] => [
      { op: 'PATCH', type: 'notebooks', id: ids.first, data: { is_default: 0 } },
      { op: 'PATCH', type: 'notebooks', id, data: { is_default: 1 } },
    ];
    if (deleteFirst) {
      await upload(ann, [{ op: 'DELETE', type: 'notebooks', id: ids.b }]);
      expect((await upload(ann, choose(ids.b))).rejected.map((r) => r.code)).toEqual(['not_found']);
    } else {
      await upload(ann, choose(ids.a));
      await upload(ann, choose(ids.b));
    }
    const defaults = svc.app.store.where('notebooks', 'owner_id', ann.user.id).filter((nb) => nb.is_default === 1);
    expect(defaults.map((nb) => nb.id)).toEqual([ids[expected]]);
  });

  it('merges two tags that end with the same name, on every device', async () => {
    const ann = await signUp(svc, 'Ann');
    const nb = defaultNotebook(ann);
    const [n1, n2] = [crypto.randomUUID(), crypto.randomUUID()];
    const [older, newer, child] = [crypto.randomUUID(), crypto.randomUUID(), crypto.randomUUID()];
    const shortcut = crypto.randomUUID();
    await upload(ann, [
      { op: 'PUT', type: 'notes', id: n1, data: noteRow(ann, nb, 'one') },
      { op: 'PUT', type: 'notes', id: n2, data: noteRow(ann, nb, 'two') },
      { op: 'PUT', type: 'tags', id: older, data: { name: 'Work', created_at: now } },
      { op: 'PUT', type: 'note_tags', id: crypto.randomUUID(), data: { note_id: n1, tag_id: older } },
    ]);
    const { token } = await syncToken(ann);
    const stream = await StreamReader.open(svc, token);
    await stream.waitFor((l) => 'checkpoint_complete' in l);
    const mark = stream.lines.length;

    // The other device made its own "work" while apart, with links, a child and a shortcut.
    const answer = await upload(ann, [
      { op: 'PUT', type: 'tags', id: newer, data: { name: 'personal', created_at: now } },
      { op: 'PUT', type: 'tags', id: child, data: { name: 'urgent', parent_id: newer, created_at: now } },
      { op: 'PUT', type: 'note_tags', id: crypto.randomUUID(), data: { note_id: n1, tag_id: newer } },
      { op: 'PUT', type: 'note_tags', id: crypto.randomUUID(), data: { note_id: n2, tag_id: newer } },
      { op: 'PUT', type: 'shortcuts', id: shortcut, data: { tag_id: newer, position: 0 } },
      { op: 'PATCH', type: 'tags', id: newer, data: { name: ' WORK ' } },
    ]);
    expect(answer.rejected).toEqual([]);
    expect(row('tags', newer)).toBeUndefined();
    const links = svc.app.store.where('note_tags', 'tag_id', older).map((l) => l.note_id).sort();
    expect(links).toEqual([n1, n2].sort());
    expect(row('tags', child)!.parent_id).toBe(older);
    expect(row('shortcuts', shortcut)!.tag_id).toBe(older);

    // A device that still knows the merged tag links to it later: the link lands on the one kept.
    const n3 = crypto.randomUUID();
    await upload(ann, [{ op: 'PUT', type: 'notes', id: n3, data: noteRow(ann, nb, 'three') }]);
    const late = crypto.randomUUID();
    expect((await upload(ann, [{ op: 'PUT', type: 'note_tags', id: late, data: { note_id: n3, tag_id: newer } }])).rejected).toEqual([]);
    expect(row('note_tags', late)!.tag_id).toBe(older);
    // A second link of the same note and tag is not kept.
    const twice = crypto.randomUUID();
    await upload(ann, [{ op: 'PUT', type: 'note_tags', id: twice, data: { note_id: n3, tag_id: older } }]);
    expect(row('note_tags', twice)).toBeUndefined();

    await stream.waitFor((l) => 'checkpoint_complete' in l, mark);
    const rows = replay(stream.lines);
    expect(rows.get('tags')!.has(newer)).toBe(false);
    expect([...rows.get('note_tags')!.values()].filter((l) => l.tag_id === newer)).toEqual([]);
    stream.close();
  });

  it('merges without nesting a tag in itself when the kept tag sits below the other', async () => {
    const ann = await signUp(svc, 'Ann');
    const [top, mid, kept] = [crypto.randomUUID(), crypto.randomUUID(), crypto.randomUUID()];
    await upload(ann, [
      { op: 'PUT', type: 'tags', id: kept, data: { name: 'ideas', created_at: now } },
      { op: 'PUT', type: 'tags', id: top, data: { name: 'top', created_at: now } },
      { op: 'PUT', type: 'tags', id: mid, data: { name: 'mid', parent_id: top, created_at: now } },
      { op: 'PATCH', type: 'tags', id: kept, data: { parent_id: mid } },
    ]);
    await upload(ann, [{ op: 'PATCH', type: 'tags', id: top, data: { name: 'Ideas' } }]);
    expect(row('tags', top)).toBeUndefined();
    expect(row('tags', kept)!.parent_id).toBeNull();
    expect(row('tags', mid)!.parent_id).toBe(kept);
  });
});
