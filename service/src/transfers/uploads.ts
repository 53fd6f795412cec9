// Files the page sends for import: announced first (size and name), then streamed to disk
// under the data folder by an unguessable address that only their owner's session may use.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { Transform } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import type { Db } from '../db.js';
import { HttpError, type Ctx } from '../http.js';
import { randomToken, safeEqual, tokenHash, uuid } from '../secrets.js';

/** Nothing larger is taken at all; the 50 MiB limit of the other kinds is applied when the job runs. */
export const UPLOAD_SIZE_LIMIT = 2 * 1024 * 1024 * 1024;
const UPLOAD_GRANT_SECONDS = 24 * 3600;
const KEY_RE = /^[0-9a-f-]{36}$/;

interface UploadRow {
  input_key: string;
  user_id: string;
  token_hash: string;
  size: number;
  file_name: string;
  received: number;
  expires_at: number;
}

export interface ReceivedUpload {
  file: string;
  size: number;
  fileName: string;
}

export class UploadStore {
  constructor(
    private readonly db: Db,
    readonly dir: string,
    private readonly nowMs: () => number,
  ) {
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  }

  fileOf(inputKey: string): string {
    if (!KEY_RE.test(inputKey)) throw new Error('bad input key');
    return path.join(this.dir, inputKey);
  }

  grant(userId: string, size: number, fileName: string): { upload_url: string; input_key: string } {
    const inputKey = uuid();
    const token = randomToken();
    this.db
      .prepare(
        'INSERT INTO transfer_uploads (input_key, user_id, token_hash, size, file_name, expires_at) VALUES (?, ?, ?, ?, ?, ?)',
      )
      .run(inputKey, userId, tokenHash(token), size, fileName, Math.floor(this.nowMs() / 1000) + UPLOAD_GRANT_SECONDS);
    return { upload_url: `/files/transfers/upload/${inputKey}?t=${encodeURIComponent(token)}`, input_key: inputKey };
  }

  /** Streams the body to the key's file; the bytes must be exactly the announced size. */
  async receive(ctx: Ctx, userId: string, inputKey: string, token: string): Promise<void> {
    const row = KEY_RE.test(inputKey)
      ? this.db.prepare<[string], UploadRow>('SELECT * FROM transfer_uploads WHERE input_key = ?').get(inputKey)
      : undefined;
    if (!row || row.user_id !== userId || !safeEqual(row.token_hash, tokenHash(token))) throw new HttpError(403, 'forbidden');
    if (row.expires_at <= Math.floor(this.nowMs() / 1000)) throw new HttpError(403, 'upload_expired');
    // A body without a length (chunked) is counted as it arrives instead.
    const declared = ctx.req.headers['content-length'];
    if (declared !== undefined && Number(declared) !== row.size) {
      ctx.res.setHeader('connection', 'close');
      throw new HttpError(400, 'size_mismatch');
    }
    const target = this.fileOf(inputKey);
    const tmp = `${target}.part-${crypto.randomBytes(6).toString('hex')}`;
    let received = 0;
    const meter = new Transform({
      transform(chunk: Buffer, _enc, done) {
        received += chunk.length;
        if (received > row.size) return done(new HttpError(400, 'size_mismatch'));
        done(null, chunk);
      },
    });
    try {
      await pipeline(ctx.req, meter, fs.createWriteStream(tmp, { mode: 0o600 }));
      if (received !== row.size) throw new HttpError(400, 'size_mismatch');
      fs.renameSync(tmp, target);
      this.db.prepare('UPDATE transfer_uploads SET received = 1 WHERE input_key = ?').run(inputKey);
    } catch (err) {
      fs.rmSync(tmp, { force: true });
      ctx.res.setHeader('connection', 'close');
      throw err instanceof HttpError ? err : new HttpError(400, 'upload_failed');
    }
  }

  /** The received file of a key, for its owner; undefined when it never fully arrived. */
  take(userId: string, inputKey: string): ReceivedUpload | undefined {
    const row = KEY_RE.test(inputKey)
      ? this.db.prepare<[string], UploadRow>('SELECT * FROM transfer_uploads WHERE input_key = ?').get(inputKey)
      : undefined;
    if (!row || row.user_id !== userId || row.received !== 1) return undefined;
    const file = this.fileOf(inputKey);
    if (!fs.existsSync(file)) return undefined;
    return { file, size: row.size, fileName: row.file_name };
  }

  remove(inputKey: string): void {
    if (!KEY_RE.test(inputKey)) return;
    this.db.prepare('DELETE FROM transfer_uploads WHERE input_key = ?').run(inputKey);
    fs.rmSync(this.fileOf(inputKey), { force: true });
  }

  /** Grants never used, and files left by a job that will not run again. */
  sweep(): void {
    const now = Math.floor(this.nowMs() / 1000);
    const stale = this.db
      .prepare<[number], { input_key: string }>(
        "SELECT input_key FROM transfer_uploads WHERE expires_at <= ? AND input_key NOT IN (SELECT input_key FROM transfers WHERE input_key IS NOT NULL AND status IN ('queued', 'running'))",
      )
      .all(now);
    for (const { input_key } of stale) this.remove(input_key);
  }
}
