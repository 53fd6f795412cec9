import { createHash } from 'node:crypto';
import type { Db } from '../db.js';

/** How long an applied upload is remembered at least. */
export const REMEMBER_DAYS = 30;
/**
 * A device uploads one transaction at a time and only retries the one it has not seen answered,
 * so its newest uploads are what a retry can repeat, however long it stayed offline since.
 */
export const KEEP_NEWEST_PER_DEVICE = 100;
const PRUNE_EVERY_MS = 60 * 60 * 1000;

export interface AppliedUpload {
  digest: string;
  answer: string;
}

/** The digest that tells a retried upload from a different one sent under the same identity. */
export function uploadDigest(ops: unknown): string {
  return createHash('sha256').update(JSON.stringify(ops)).digest('hex');
}

/**
 * Uploads already applied, by the identity their device gave them, with the answer they got.
 * Written in the transaction that applies the upload, so an upload is either applied and
 * remembered or neither.
 */
export class AppliedUploads {
  private readonly q;
  private readonly lastPrune = new Map<string, number>();

  constructor(db: Db) {
    this.q = {
      find: db.prepare<[string, string], AppliedUpload>(
        'SELECT digest, answer FROM applied_uploads WHERE user_id = ? AND upload_id = ?',
      ),
      insert: db.prepare(
        'INSERT OR REPLACE INTO applied_uploads (user_id, upload_id, device, digest, answer, applied_at) VALUES (?, ?, ?, ?, ?, ?)',
      ),
      prune: db.prepare(`
        DELETE FROM applied_uploads
         WHERE user_id = @user AND device = @device AND applied_at < @before
           AND upload_id NOT IN (
             SELECT upload_id FROM applied_uploads WHERE user_id = @user AND device = @device
              ORDER BY applied_at DESC LIMIT @keep)`),
    };
  }

  find(userId: string, uploadId: string): AppliedUpload | undefined {
    return this.q.find.get(userId, uploadId);
  }

  remember(userId: string, device: string, uploadId: string, digest: string, answer: string, now = Date.now()): void {
    this.q.insert.run(userId, uploadId, device, digest, answer, now);
    const key = `${userId}\u0000${device}`;
    if (now - (this.lastPrune.get(key) ?? 0) < PRUNE_EVERY_MS) return;
    this.lastPrune.set(key, now);
    this.q.prune.run({ user: userId, device, before: now - REMEMBER_DAYS * 86_400_000, keep: KEEP_NEWEST_PER_DEVICE });
  }
}
