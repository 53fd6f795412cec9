import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { parseRange } from '../src/attachments.js';
import { makePdf } from './pdfFixture.js';
import { signUp, startTestService, type Account, type TestService } from './helpers.js';

let svc: TestService;
beforeAll(async () => {
  svc = await startTestService();
});
afterAll(() => svc.stop());

const sha = (b: Buffer) => crypto.createHash('sha256').update(b).digest('hex');

async function noteOf(a: Account, contentBytes = 0): Promise<string> {
  const nb = svc.app.store.where('notebooks', 'owner_id', a.user.id)[0].id;
  const id = crypto.randomUUID();
  const res = await a.client.call<{ rejected: unknown[] }>('POST', '/api/sync/upload', {
    ops: [{ op: 'PUT', type: 'notes', id, data: { notebook_id: nb, title: 'n', content_bytes: contentBytes } }],
  });
  expect(res.body.rejected).toEqual([]);
  return id;
}

async function put(a: Account, url: string, body: Buffer, type = 'application/octet-stream') {
  return fetch(svc.notesUrl + url, { method: 'PUT', body: new Uint8Array(body), headers: { 'content-type': type, authorization: `Bearer ${a.client.token}` } });
}

describe('attachments', () => {
  it('uploads, completes and serves a file with ranges', async () => {
    const ann = await signUp(svc, 'Ann');
    const note = await noteOf(ann);
    const bytes = Buffer.from('hello attachment world');
    const pre = await ann.client.call<{ attachment_id: string; upload_url: string }>('POST', '/api/attachments/presign', {
      note_id: note, sha256: sha(bytes), size: bytes.length, mime: 'text/plain', file_name: 'hello.txt', width: null, height: null,
    });
    expect(pre.status).toBe(200);
    expect(pre.body.upload_url).toMatch(/^\/files\//);
    const id = pre.body.attachment_id;
    expect(svc.app.store.get('attachments', id)).toMatchObject({ status: 'pending', owner_id: ann.user.id, is_inline: 0 });
    expect((await ann.client.call('GET', `/api/attachments/${id}/raw`)).status).toBe(409);
    expect((await ann.client.call('POST', `/api/attachments/${id}/complete`)).status).toBe(409);

    const wrong = Buffer.from('hello attachment WORLD');
    expect((await put(ann, pre.body.upload_url, wrong)).status).toBe(400);
    expect((await put(ann, pre.body.upload_url, Buffer.concat([bytes, Buffer.from('!')]))).status).toBe(400);
    expect((await put(ann, pre.body.upload_url.replace(/t=[^&]+/, 't=forged'), bytes)).status).toBe(403);
    expect(fs.readdirSync(svc.app.blobsDir)).toEqual([]);
    expect((await put(ann, pre.body.upload_url, bytes, 'text/plain')).status).toBe(200);
    expect((await ann.client.call('POST', `/api/attachments/${id}/complete`)).status).toBe(200);
    expect(svc.app.store.get('attachments', id)!.status).toBe('ready');

    const auth = { authorization: `Bearer ${ann.client.token}` };
    const full = await fetch(`${svc.notesUrl}/api/attachments/${id}/raw`, { headers: auth });
    expect(full.status).toBe(200);
    expect(full.headers.get('content-type')).toBe('text/plain');
    expect(full.headers.get('accept-ranges')).toBe('bytes');
    expect(await full.text()).toBe('hello attachment world');
    const part = await fetch(`${svc.notesUrl}/api/attachments/${id}/raw`, { headers: { ...auth, range: 'bytes=6-15' } });
    expect(part.status).toBe(206);
    expect(part.headers.get('content-range')).toBe(`bytes 6-15/${bytes.length}`);
    expect(await part.text()).toBe('attachment');
    const beyond = await fetch(`${svc.notesUrl}/api/attachments/${id}/raw`, { headers: { ...auth, range: 'bytes=100-' } });
    expect(beyond.status).toBe(416);

    // The same bytes again need no upload.
    const again = await ann.client.call<{ attachment_id: string; upload_url?: string }>('POST', '/api/attachments/presign', {
      note_id: note, sha256: sha(bytes), size: bytes.length, mime: 'text/plain', file_name: 'copy.txt',
    });
    expect(again.body.upload_url).toBeUndefined();
    expect(svc.app.store.get('attachments', again.body.attachment_id)!.status).toBe('ready');

    // Another account with the same bytes must upload them itself.
    const eve = await signUp(svc, 'Eve');
    const eveNote = await noteOf(eve);
    const theirs = await eve.client.call<{ upload_url?: string }>('POST', '/api/attachments/presign', {
      note_id: eveNote, sha256: sha(bytes), size: bytes.length, mime: 'text/plain', file_name: 'mine.txt',
    });
    expect(theirs.body.upload_url).toMatch(/^\/files\//);
    expect((await eve.client.call('POST', `/api/attachments/${(theirs.body as { attachment_id: string }).attachment_id}/complete`)).status).toBe(409);

    // Others may not read it; after the note is deleted it is gone.
    expect((await eve.client.call('GET', `/api/attachments/${id}/raw`)).status).toBe(403);
    expect((await eve.client.call('POST', '/api/attachments/presign', { note_id: note, sha256: sha(bytes), size: 1, mime: 'text/plain' })).status).toBe(404);
    expect((await ann.client.call('GET', `/api/attachments/${crypto.randomUUID()}/raw`)).status).toBe(404);
    await ann.client.call('POST', '/api/sync/upload', { ops: [{ op: 'DELETE', type: 'notes', id: note }] });
    expect((await ann.client.call('GET', `/api/attachments/${id}/raw`)).status).toBe(410);
    // The file goes once no attachment (Eve's pending one included) holds its bytes.
    await new Promise((r) => setTimeout(r, 50));
    expect(fs.existsSync(path.join(svc.app.blobsDir, sha(bytes)))).toBe(true);
    await eve.client.call('POST', '/api/sync/upload', { ops: [{ op: 'DELETE', type: 'notes', id: eveNote }] });
    await new Promise((r) => setTimeout(r, 50));
    expect(fs.existsSync(path.join(svc.app.blobsDir, sha(bytes)))).toBe(false);
  });

  it('refuses files past the note limit with kind noteBytes', async () => {
    const ann = await signUp(svc, 'Ann');
    const limit = 200 * 1024 * 1024;
    const note = await noteOf(ann, 1000);
    const body = { note_id: note, sha256: 'a'.repeat(64), mime: 'video/mp4', file_name: 'big.mp4' };
    const over = await ann.client.call('POST', '/api/attachments/presign', { ...body, size: limit - 999 });
    expect(over.status).toBe(402);
    expect(over.body).toMatchObject({ error: 'note_limit', kind: 'noteBytes' });
    expect((await ann.client.call('POST', '/api/attachments/presign', { ...body, size: limit - 1000 })).status).toBe(200);
    expect((await ann.client.call('POST', '/api/attachments/presign', { ...body, sha256: 'b'.repeat(64), size: 1 })).status).toBe(402);
    expect((await ann.client.call('POST', '/api/attachments/presign', { ...body, sha256: 'not-a-hash', size: 1 })).status).toBe(400);
  });

  it('reads ranges the way clients send them', () => {
    const cases: [string | undefined, ReturnType<typeof parseRange>][] = [
      [undefined, null],
      ['bytes=0-0', { start: 0, end: 0 }],
      ['bytes=5-', { start: 5, end: 9 }],
      ['bytes=-3', { start: 7, end: 9 }],
      ['bytes=-30', { start: 0, end: 9 }],
      ['bytes=2-100', { start: 2, end: 9 }],
      ['bytes=10-', 'unsatisfiable'],
      ['bytes=5-2', 'unsatisfiable'],
      ['bytes=0-1,4-5', null],
      ['items=0-1', null],
    ];
    for (const [header, want] of cases) expect(parseRange(header, 10), header).toEqual(want);
  });
});

describe('words of stored files', () => {
  it('reads a completed PDF into extracted_text and passes the words to a copy of the same bytes', async () => {
    const ann = await signUp(svc, 'Ann');
    const note = await noteOf(ann);
    const pdf = makePdf({ pages: ['invoice for harbour repairs'] });
    const presign = (name: string) =>
      ann.client.call<{ attachment_id: string; upload_url?: string }>('POST', '/api/attachments/presign', {
        note_id: note, sha256: sha(pdf), size: pdf.length, mime: 'application/pdf', file_name: name,
      });
    const pre = await presign('invoice.pdf');
    expect((await put(ann, pre.body.upload_url!, pdf, 'application/pdf')).status).toBe(200);
    expect((await ann.client.call('POST', `/api/attachments/${pre.body.attachment_id}/complete`)).status).toBe(200);
    const row = () => svc.app.store.get('attachments', pre.body.attachment_id)!;
    await expect.poll(() => row().extract_status, { timeout: 10_000 }).toBe('done');
    expect(row()).toMatchObject({ status: 'ready', extracted_text: 'invoice for harbour repairs' });
    const copy = await presign('again.pdf');
    expect(copy.body.upload_url).toBeUndefined();
    expect(svc.app.store.get('attachments', copy.body.attachment_id)!.extracted_text).toBe('invoice for harbour repairs');
  });

  it('keeps a file that does not parse ready, without text', async () => {
    const ann = await signUp(svc, 'Ann');
    const note = await noteOf(ann);
    const bad = Buffer.from('%PDF-1.4 nothing more');
    const pre = await ann.client.call<{ attachment_id: string; upload_url: string }>('POST', '/api/attachments/presign', {
      note_id: note, sha256: sha(bad), size: bad.length, mime: 'application/pdf', file_name: 'bad.pdf',
    });
    await put(ann, pre.body.upload_url, bad, 'application/pdf');
    expect((await ann.client.call('POST', `/api/attachments/${pre.body.attachment_id}/complete`)).status).toBe(200);
    const row = () => svc.app.store.get('attachments', pre.body.attachment_id)!;
    await expect.poll(() => row().extract_status, { timeout: 10_000 }).toBe('none');
    expect(row()).toMatchObject({ status: 'ready', extracted_text: null });
  });
});

describe('download site', () => {
  it('serves the manifest and the files it names, and nothing outside the folder', async () => {
    fs.mkdirSync(svc.app.config.downloadsDir, { recursive: true });
    fs.writeFileSync(path.join(svc.app.config.downloadsDir, 'latest.json'), '{"version":"0.2.0"}');
    fs.writeFileSync(path.join(svc.app.config.downloadsDir, 'Fernquill-0.2.0.AppImage'), 'binary');
    fs.writeFileSync(path.join(svc.dir, 'secret.txt'), 'no');
    const m = await fetch(`${svc.notesUrl}/downloads/latest.json`);
    expect(m.status).toBe(200);
    expect(m.headers.get('content-type')).toContain('application/json');
    expect(await m.json()).toEqual({ version: '0.2.0' });
    const f = await fetch(`${svc.notesUrl}/downloads/Fernquill-0.2.0.AppImage`);
    expect(await f.text()).toBe('binary');
    for (const p of ['/downloads/..%2Fsecret.txt', '/downloads/../secret.txt', '/downloads/.hidden', '/downloads/missing.json'])
      expect((await fetch(svc.notesUrl + p)).status, p).toBe(404);
  });
});
