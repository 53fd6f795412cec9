import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { documentUpdateFromJson } from '../src/documents.js';
import { startService, type RunningService } from '../src/service.js';
import { Client, defaultNotebookOf, signUp, startTestService, type Account, type TestService } from './helpers.js';
import { exportFile, importFile, upload, type TransferJson } from './transferHelpers.js';

let clock = Date.now();
let svc: TestService;
let ann: Account;
let bob: Account;

beforeAll(async () => {
  svc = await startTestService({}, { now: () => clock });
  ann = await signUp(svc, 'Ann');
  bob = await signUp(svc, 'Bob');
});
afterAll(async () => {
  await svc.stop();
});

function seedNote(svcLike: RunningService, a: Account, title: string, text: string, extra: Record<string, unknown> = {}): string {
  const id = crypto.randomUUID();
  const now = new Date().toISOString();
  const { store } = svcLike.app;
  store.db.transaction(() => {
    store.upsert('notes', {
      id, owner_id: a.user.id, notebook_id: defaultNotebookOf(svcLike, a), title, created_at: now, updated_at: now,
      created_by: a.user.id, is_template: 0, ...extra,
    } as never);
    store.upsert('note_updates', {
      id: crypto.randomUUID(), note_id: id, owner_id: a.user.id, created_at: now,
      update_b64: Buffer.from(documentUpdateFromJson({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] })).toString('base64'),
    });
  })();
  return id;
}

describe('transfer routes', () => {
  it('lists the user’s own transfers newest first and hides everyone else’s', async () => {
    const first = await importFile(svc, ann, 'import_txt', Buffer.from('a'), 'a.txt');
    const second = await importFile(svc, ann, 'import_txt', Buffer.from('b'), 'b.txt');
    const list = await ann.client.call<{ transfers: TransferJson[] }>('GET', '/api/transfers');
    const ids = list.body.transfers.map((t) => t.id);
    expect(ids.indexOf(second.id)).toBeLessThan(ids.indexOf(first.id));
    expect(list.body.transfers[0]).toMatchObject({ kind: 'import_txt', status: 'done', progress: 100, file_name: 'b.txt', error: null, expires_at: null, download_url: null });
    expect((await bob.client.call<{ transfers: TransferJson[] }>('GET', '/api/transfers')).body.transfers).toEqual([]);
    expect((await bob.client.call('GET', `/api/transfers/${first.id}`)).status).toBe(404);
    expect((await new Client(svc.notesUrl).call('GET', '/api/transfers')).status).toBe(401);
  });

  it('takes uploads only as announced, only from their owner', async () => {
    const big = await ann.client.call('POST', '/api/transfers/upload-url', { size: 2 * 1024 ** 3 + 1, file_name: 'huge.enex' });
    expect(big).toMatchObject({ status: 413, body: { error: 'file_too_large' } });
    expect((await ann.client.call('POST', '/api/transfers/upload-url', { size: -1, file_name: 'x' })).status).toBe(400);

    const grant = await ann.client.call<{ upload_url: string; input_key: string }>('POST', '/api/transfers/upload-url', { size: 5, file_name: 'x'.repeat(300) });
    expect(grant.body.upload_url).toMatch(/^\/files\/transfers\/upload\/[0-9a-f-]{36}\?t=[A-Za-z0-9_-]{43}$/);
    const put = (token: string | undefined, body: string, url = grant.body.upload_url) =>
      fetch(svc.notesUrl + url, { method: 'PUT', body, headers: token ? { authorization: `Bearer ${token}` } : {} }).then((r) => r.status);
    expect(await put(bob.client.token, '12345')).toBe(403);
    expect(await put(undefined, '12345')).toBe(401);
    expect(await put(ann.client.token, '12345', grant.body.upload_url.replace(/t=.*/, 't=guess'))).toBe(403);
    expect(await put(ann.client.token, '123456')).toBe(400);
    expect(fs.readdirSync(path.join(svc.dir, 'transfers', 'uploads'))).toEqual([]);
    expect(await put(ann.client.token, '12345')).toBe(200);
    svc.app.transfers!.uploads.remove(grant.body.input_key);
  });

  it('serves an export only to its owner, and refuses PDF as not supported', async () => {
    seedNote(svc, ann, 'Kept', 'kept text');
    const { transfer, bytes } = await exportFile(svc, ann, 'export_markdown', {});
    expect(transfer).toMatchObject({ status: 'done', error: null, stats: { notes: expect.any(Number) } });
    expect(transfer.file_name).toMatch(/\.zip$/);
    expect(bytes.subarray(0, 2).toString()).toBe('PK');
    const asBob = await fetch(svc.notesUrl + transfer.download_url!, { headers: { authorization: `Bearer ${bob.client.token}` } });
    expect(asBob.status).toBe(404);
    expect((await fetch(svc.notesUrl + transfer.download_url!)).status).toBe(401);
    const pdf = await exportFile(svc, ann, 'export_pdf', { note_ids: [] });
    expect(pdf.transfer).toMatchObject({ status: 'failed', error: 'unsupported_export', download_url: null });
  });

  it('exports no trashed note, and nothing the user may not read', async () => {
    const kept = seedNote(svc, ann, 'Visible', 'visible words');
    const trashed = seedNote(svc, ann, 'Binned', 'binned words', { trashed_at: new Date().toISOString() });
    const bobs = seedNote(svc, bob, 'Private', 'private words');
    const { transfer, bytes } = await exportFile(svc, ann, 'export_enex', { note_ids: [kept, trashed, bobs] });
    expect(transfer.stats.notes).toBe(1);
    const text = bytes.toString();
    expect(text).toContain('visible words');
    expect(text).not.toMatch(/binned|private/);
    const other = await ann.client.call('POST', '/api/transfers', { kind: 'export_markdown', scope: { notebook_id: defaultNotebookOf(svc, bob) } });
    expect(other.status).toBe(404);
  });

  it('deletes a finished export after 7 days', async () => {
    const { transfer } = await exportFile(svc, ann, 'export_html', {});
    const file = svc.app.transfers!.records.get(transfer.id)!.output_file!;
    expect(Date.parse(transfer.expires_at!) - clock).toBe(7 * 24 * 3600 * 1000);
    clock += 7 * 24 * 3600 * 1000 - 1000;
    svc.app.transfers!.sweep();
    expect(fs.existsSync(file)).toBe(true);
    clock += 2000;
    svc.app.transfers!.sweep();
    expect(fs.existsSync(file)).toBe(false);
    const after = await ann.client.call<{ transfer: TransferJson }>('GET', `/api/transfers/${transfer.id}`);
    expect(after.body.transfer).toMatchObject({ status: 'expired', download_url: null });
    const res = await fetch(svc.notesUrl + `/files/transfers/${transfer.id}/download`, { headers: { authorization: `Bearer ${ann.client.token}` } });
    expect(res.status).toBe(410);
  });
});

describe('the queue across a restart', () => {
  it('runs queued jobs, reruns an interrupted one without doubling its notes, and gives up on one that keeps dying', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fq-transfers-'));
    const config = { dataDir: dir, notesPort: 0, syncPort: 0, downloadsDir: path.join(dir, 'dl'), confirmEmail: false, syncTokenTtlSeconds: 3600, keepaliveSeconds: 20, quiet: true };
    try {
      const first = await startService(config);
      const a = await signUp(first, 'Cy');
      // Stopped queue: the jobs below stay as a stop would leave them.
      await first.app.transfers!.queue.stop();
      const start = async (name: string) => {
        const key = await upload(first, a, Buffer.from(`text of ${name}`), name);
        const r = await a.client.call<{ transfer: TransferJson }>('POST', '/api/transfers', { kind: 'import_txt', input_key: key, scope: { file_name: name } });
        return r.body.transfer.id;
      };
      const queued = await start('queued.txt');
      const interrupted = await start('interrupted.txt');
      const dying = await start('dying.txt');
      // The interrupted run had written a note before the stop.
      const partial = seedNote(first, a, 'interrupted', 'half');
      first.app.db.prepare("INSERT INTO transfer_rows (transfer_id, tbl, row_id) VALUES (?, 'notes', ?)").run(interrupted, partial);
      first.app.db.prepare("UPDATE transfers SET status = 'running', attempts = 1 WHERE id = ?").run(interrupted);
      first.app.db.prepare("UPDATE transfers SET status = 'running', attempts = 3 WHERE id = ?").run(dying);
      await first.close();

      const second = await startService(config);
      try {
        await second.app.transfers!.queue.idle();
        const get = (id: string) => second.app.transfers!.records.get(id)!;
        expect(get(queued)).toMatchObject({ status: 'done' });
        expect(get(interrupted)).toMatchObject({ status: 'done', attempts: 2 });
        expect(get(dying)).toMatchObject({ status: 'failed', error: null });
        const titles = second.app.store.where('notes', 'owner_id', a.user.id).map((n) => n.title).sort();
        expect(titles).toEqual(['interrupted', 'queued']);
        expect(second.app.store.get('notes', partial)).toBeUndefined();
        expect(fs.readdirSync(path.join(dir, 'transfers', 'uploads'))).toEqual([]);
      } finally {
        await second.close();
      }
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  it('fails a job that stops making progress, and goes on with the next', async () => {
    const quick = await startTestService({}, { transferStallMs: 200 });
    try {
      const a = await signUp(quick, 'Di');
      const transfers = quick.app.transfers!;
      const real = transfers.importers.import_txt;
      transfers.importers.import_txt = () => new Promise(() => {});
      const stuck = await importFile(quick, a, 'import_txt', Buffer.from('never'), 'stuck.txt');
      expect(stuck).toMatchObject({ status: 'failed', error: null });
      transfers.importers.import_txt = real;
      const next = await importFile(quick, a, 'import_txt', Buffer.from('fine'), 'next.txt');
      expect(next).toMatchObject({ status: 'done', stats: { notes: 1 } });
      expect(fs.readdirSync(path.join(quick.dir, 'transfers', 'uploads'))).toEqual([]);
    } finally {
      await quick.stop();
    }
  });

  it('stops at once with a job in the middle, which the next start runs again', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fq-transfers-'));
    const config = { dataDir: dir, notesPort: 0, syncPort: 0, downloadsDir: path.join(dir, 'dl'), confirmEmail: false, syncTokenTtlSeconds: 3600, keepaliveSeconds: 20, quiet: true };
    try {
      const first = await startService(config);
      const a = await signUp(first, 'Ed');
      first.app.transfers!.importers.import_txt = () => new Promise(() => {});
      const key = await upload(first, a, Buffer.from('resumed text'), 'resumed.txt');
      const { body } = await a.client.call<{ transfer: TransferJson }>('POST', '/api/transfers', { kind: 'import_txt', input_key: key, scope: { file_name: 'resumed.txt' } });
      while (first.app.transfers!.records.get(body.transfer.id)!.status !== 'running') await new Promise((r) => setTimeout(r, 10));
      const stopping = Date.now();
      await first.close();
      expect(Date.now() - stopping).toBeLessThan(2000);

      const second = await startService(config);
      try {
        await second.app.transfers!.queue.idle();
        expect(second.app.transfers!.records.get(body.transfer.id)).toMatchObject({ status: 'done', attempts: 2 });
        expect(second.app.store.where('notes', 'owner_id', a.user.id).map((n) => n.plain_text)).toContain('resumed text');
      } finally {
        await second.close();
      }
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
