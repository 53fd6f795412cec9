import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { pipeline } from 'node:stream/promises';
import { Transform } from 'node:stream';
import type { App } from './app.js';
import { requireAuth } from './auth.js';
import { HttpError, nowIso, nowSeconds, readJson, type Ctx, type Router } from './http.js';
import { randomToken, tokenHash, uuid } from './secrets.js';
import { atLeast, noteRole } from './sync/access.js';
import type { Row } from './tables.js';
import { extractable, extractText } from './extract.js';

/** A note with its files may not grow past this. */
export const NOTE_BYTES_LIMIT = 200 * 1024 * 1024;
const UPLOAD_TOKEN_SECONDS = 3600;
const SHA_RE = /^[0-9a-f]{64}$/;

function optionalInt(v: unknown): number | null {
  return typeof v === 'number' && Number.isSafeInteger(v) && v >= 0 ? v : null;
}

export function blobPath(app: App, sha256: string): string {
  return path.join(app.blobsDir, sha256);
}

export function attachmentRoutes(router: Router, app: App): void {
  const { db, store } = app;

  store.onAttachmentRemoved = (row: Row) => {
    db.prepare('INSERT OR REPLACE INTO attachments_gone (id, owner_id, gone_at) VALUES (?, ?, ?)').run(
      row.id, String(row.owner_id ?? ''), nowIso(),
    );
    db.prepare('DELETE FROM upload_tokens WHERE attachment_id = ?').run(row.id);
    db.prepare('DELETE FROM attachment_uploads WHERE attachment_id = ?').run(row.id);
    const sha = row.sha256;
    if (typeof sha !== 'string' || !SHA_RE.test(sha)) return;
    // After the transaction: the file goes only if no other attachment still holds the same bytes.
    setImmediate(() => {
      if (store.where('attachments', 'sha256', sha).length === 0) fs.rm(blobPath(app, sha), { force: true }, () => {});
    });
  };

  router.add('POST', /^\/api\/attachments\/presign$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    const body = await readJson(ctx);
    const sha256 = typeof body.sha256 === 'string' ? body.sha256.toLowerCase() : '';
    const size = body.size;
    const mime = typeof body.mime === 'string' && body.mime.length <= 255 ? body.mime : '';
    const fileName = typeof body.file_name === 'string' ? body.file_name.slice(0, 255) : null;
    if (!SHA_RE.test(sha256) || typeof size !== 'number' || !Number.isSafeInteger(size) || size < 0 || mime === '')
      throw new HttpError(400, 'bad_request');
    const note = typeof body.note_id === 'string' ? store.get('notes', body.note_id) : undefined;
    if (!note) throw new HttpError(404, 'not_found');
    const role = noteRole(store, user.id, note);
    if (role === null) throw new HttpError(404, 'not_found');
    if (!atLeast(role, 'edit')) throw new HttpError(403, 'forbidden');

    const used = db
      .prepare<[string], { n: number | null }>(
        "SELECT sum(size_bytes) AS n FROM attachments WHERE note_id = ? AND (status IS NULL OR status <> 'failed')",
      )
      .get(note.id)!.n ?? 0;
    const content = typeof note.content_bytes === 'number' ? note.content_bytes : 0;
    if (content + used + size > NOTE_BYTES_LIMIT)
      throw new HttpError(402, 'note_limit', { kind: 'noteBytes', limit: NOTE_BYTES_LIMIT });

    const id = uuid();
    // Bytes are reused only within one account, so that nobody learns what others have stored.
    const have =
      store.where('attachments', 'sha256', sha256).some((a) => a.owner_id === note.owner_id && a.status === 'ready') &&
      fs.existsSync(blobPath(app, sha256));
    // The same bytes already read: their words come along.
    const known = have
      ? store.where('attachments', 'sha256', sha256).find((a) => a.owner_id === note.owner_id && a.extract_status === 'done')
      : undefined;
    store.db.transaction(() => {
      store.upsert('attachments', {
        id, note_id: note.id, owner_id: note.owner_id, sha256, mime, size_bytes: size, file_name: fileName,
        width: optionalInt(body.width), height: optionalInt(body.height), is_inline: mime.startsWith('image/') ? 1 : 0,
        status: have ? 'ready' : 'pending', extract_status: known ? 'done' : null,
        extracted_text: known ? known.extracted_text ?? null : null, created_at: nowIso(),
      });
    })();
    if (have) return { attachment_id: id };
    const token = randomToken();
    db.prepare('INSERT INTO upload_tokens (hash, attachment_id, expires_at) VALUES (?, ?, ?)').run(
      tokenHash(token), id, nowSeconds() + UPLOAD_TOKEN_SECONDS,
    );
    // A path under /files/, so that the page reaches it through its own origin.
    return { attachment_id: id, upload_url: `/files/upload/${id}?t=${encodeURIComponent(token)}` };
  });

  router.add('PUT', /^\/files\/upload\/([^/]+)$/, async (ctx) => {
    const id = ctx.params[0];
    const token = ctx.url.searchParams.get('t') ?? '';
    const grant = db
      .prepare<[string], { attachment_id: string; expires_at: number }>('SELECT attachment_id, expires_at FROM upload_tokens WHERE hash = ?')
      .get(tokenHash(token));
    if (!grant || grant.attachment_id !== id) throw new HttpError(403, 'forbidden');
    if (grant.expires_at <= nowSeconds()) throw new HttpError(403, 'upload_expired');
    const att = store.get('attachments', id);
    if (!att) throw new HttpError(410, 'gone');
    const sha = String(att.sha256);
    const size = Number(att.size_bytes);
    await receiveBlob(app, ctx, sha, size);
    db.prepare('INSERT OR IGNORE INTO attachment_uploads (attachment_id) VALUES (?)').run(id);
    return {};
  });

  router.add('POST', /^\/api\/attachments\/([^/]+)\/complete$/, (ctx) => {
    const { user } = requireAuth(app, ctx);
    const att = store.get('attachments', ctx.params[0]);
    if (!att) throw new HttpError(gone(ctx.params[0]) ? 410 : 404, gone(ctx.params[0]) ? 'gone' : 'not_found');
    const note = store.get('notes', String(att.note_id));
    if (!note || !atLeast(noteRole(store, user.id, note), 'edit')) throw new HttpError(403, 'forbidden');
    // Bytes someone else stored under the same hash do not count: this attachment's own upload must have arrived.
    const awaited = db.prepare('SELECT 1 FROM upload_tokens WHERE attachment_id = ?').get(att.id) !== undefined;
    const arrived = db.prepare('SELECT 1 FROM attachment_uploads WHERE attachment_id = ?').get(att.id) !== undefined;
    if ((awaited && !arrived) || !fs.existsSync(blobPath(app, String(att.sha256)))) throw new HttpError(409, 'not_ready');
    if (att.status !== 'ready') {
      store.db.transaction(() => store.patch('attachments', att.id, { status: 'ready' }))();
      extractInto(att.id, String(att.sha256), String(att.mime ?? ''));
    }
    return {};
  });

  router.add('GET', /^\/api\/attachments\/([^/]+)\/raw$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    const att = store.get('attachments', ctx.params[0]);
    if (!att) throw new HttpError(gone(ctx.params[0]) ? 410 : 404, gone(ctx.params[0]) ? 'gone' : 'not_found');
    const note = store.get('notes', String(att.note_id));
    if (!note || noteRole(store, user.id, note) === null) throw new HttpError(403, 'forbidden');
    if (att.status === 'pending' || att.status === 'failed') throw new HttpError(409, 'not_ready');
    const file = blobPath(app, String(att.sha256));
    let stat: fs.Stats;
    try {
      stat = fs.statSync(file);
    } catch {
      throw new HttpError(410, 'gone');
    }
    await sendFile(ctx, file, stat.size, {
      'content-type': safeMime(String(att.mime ?? '')),
      'content-disposition': `inline; filename*=UTF-8''${encodeURIComponent(String(att.file_name ?? 'file'))}`,
      etag: `"${String(att.sha256)}"`,
      'cache-control': 'private, max-age=86400',
      'x-content-type-options': 'nosniff',
      'content-security-policy': 'sandbox',
    });
  });

  /** Fills the attachment's text after the answer; the file stays ready whatever comes of it. */
  function extractInto(id: string, sha256: string, mime: string): void {
    if (!extractable(mime)) return;
    store.db.transaction(() => store.patch('attachments', id, { extract_status: 'running' }))();
    void extractText(blobPath(app, sha256), mime).then((text) => {
      if (!store.get('attachments', id)) return;
      store.db.transaction(() =>
        store.patch('attachments', id, { extracted_text: text, extract_status: text === null ? 'none' : 'done' }),
      )();
    });
  }

  function gone(id: string): boolean {
    return db.prepare('SELECT 1 FROM attachments_gone WHERE id = ?').get(id) !== undefined;
  }
}

function safeMime(mime: string): string {
  return /^[A-Za-z0-9!#$&^_.+-]+\/[A-Za-z0-9!#$&^_.+-]+$/.test(mime) ? mime : 'application/octet-stream';
}

/** Streams the upload to a temporary file, hashing on the way; only bytes matching the promise are kept. */
async function receiveBlob(app: App, ctx: Ctx, sha256: string, size: number): Promise<void> {
  const declared = ctx.req.headers['content-length'];
  if (declared !== undefined && Number(declared) !== size) throw new HttpError(400, 'size_mismatch');
  fs.mkdirSync(app.blobsDir, { recursive: true });
  const tmp = path.join(app.blobsDir, `.upload-${crypto.randomBytes(8).toString('hex')}`);
  const hash = crypto.createHash('sha256');
  let received = 0;
  const meter = new Transform({
    transform(chunk: Buffer, _enc, done) {
      received += chunk.length;
      if (received > size) return done(new HttpError(400, 'size_mismatch'));
      hash.update(chunk);
      done(null, chunk);
    },
  });
  try {
    await pipeline(ctx.req, meter, fs.createWriteStream(tmp, { mode: 0o600 }));
    if (received !== size) throw new HttpError(400, 'size_mismatch');
    if (hash.digest('hex') !== sha256) throw new HttpError(400, 'hash_mismatch');
    fs.renameSync(tmp, path.join(app.blobsDir, sha256));
  } catch (err) {
    fs.rmSync(tmp, { force: true });
    if (err instanceof HttpError) {
      // The rest of an oversized body is not worth reading.
      ctx.res.setHeader('connection', 'close');
      throw err;
    }
    throw err;
  }
}

interface ByteRange {
  start: number;
  end: number;
}

/** One byte range of a `range` header; null for none or a form we do not serve (then the whole file goes). */
export function parseRange(header: string | undefined, size: number): ByteRange | 'unsatisfiable' | null {
  if (header === undefined) return null;
  const m = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!m || (m[1] === '' && m[2] === '')) return null;
  if (m[1] === '') {
    const n = Number(m[2]);
    if (n === 0) return 'unsatisfiable';
    return { start: Math.max(0, size - n), end: size - 1 };
  }
  const start = Number(m[1]);
  const end = m[2] === '' ? size - 1 : Math.min(Number(m[2]), size - 1);
  if (start >= size || start > end) return 'unsatisfiable';
  return { start, end };
}

export async function sendFile(ctx: Ctx, file: string, size: number, headers: Record<string, string>): Promise<void> {
  const { req, res } = ctx;
  if (headers.etag !== undefined && req.headers['if-none-match'] === headers.etag) {
    res.writeHead(304, { etag: headers.etag, 'cache-control': headers['cache-control'] ?? 'no-cache' });
    res.end();
    return;
  }
  const range = parseRange(typeof req.headers.range === 'string' ? req.headers.range : undefined, size);
  if (range === 'unsatisfiable') {
    res.writeHead(416, { 'content-range': `bytes */${size}`, 'accept-ranges': 'bytes' });
    res.end();
    return;
  }
  const start = range?.start ?? 0;
  const end = range?.end ?? size - 1;
  res.writeHead(range ? 206 : 200, {
    ...headers,
    'accept-ranges': 'bytes',
    'content-length': String(Math.max(0, end - start + 1)),
    ...(range ? { 'content-range': `bytes ${start}-${end}/${size}` } : {}),
  });
  if (req.method === 'HEAD' || size === 0) {
    res.end();
    return;
  }
  await pipeline(fs.createReadStream(file, { start, end }), res);
}
