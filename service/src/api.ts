import { presentedToken as presentedOf } from './accounts.js';
import type { App } from './app.js';
import { requireAuth } from './auth.js';
import { HttpError, nowIso, nowSeconds, readJson, str, type Router } from './http.js';
import { randomToken, tokenHash } from './secrets.js';
import { OWNER_COLUMN, TABLE_NAMES } from './tables.js';
import { AppliedUploads } from './sync/applied.js';
import { applyUpload, parseBatch } from './sync/upload.js';

interface DeviceRow {
  id: string;
  user_id: string;
  name: string;
  platform: string;
  created_at: string;
  last_seen_at: string;
  session_id: string | null;
  revoked_at: string | null;
}

const UPLOAD_BODY_LIMIT = 64 << 20;

export function apiRoutes(router: Router, app: App): void {
  const { db, accounts, store } = app;
  const deviceById = db.prepare<[string], DeviceRow>('SELECT * FROM devices WHERE id = ?');
  const applied = new AppliedUploads(db);

  router.add('POST', /^\/api\/devices$/, async (ctx) => {
    const { user, session } = requireAuth(app, ctx);
    const body = await readJson(ctx);
    const id = str(body, 'id') ?? '';
    if (!/^[A-Za-z0-9-]{8,64}$/.test(id)) throw new HttpError(400, 'bad_request');
    const name = (str(body, 'name') ?? '').slice(0, 200);
    const platform = (str(body, 'platform') ?? '').slice(0, 40);
    const existing = deviceById.get(id);
    // A removed device never comes back under its old id; the app makes a new one.
    if (existing && (existing.user_id !== user.id || existing.revoked_at !== null)) throw new HttpError(409, 'device_taken');
    const now = nowIso();
    if (existing) {
      db.prepare('UPDATE devices SET name = ?, platform = ?, last_seen_at = ?, session_id = ? WHERE id = ?').run(
        name, platform, now, session.id, id,
      );
    } else {
      db.prepare(
        'INSERT INTO devices (id, user_id, name, platform, created_at, last_seen_at, session_id) VALUES (?, ?, ?, ?, ?, ?, ?)',
      ).run(id, user.id, name, platform, now, now, session.id);
    }
    return { device: { id, name, platform } };
  });

  router.add('GET', /^\/api\/devices$/, (ctx) => {
    const { user } = requireAuth(app, ctx);
    const devices = db
      .prepare<[string], Pick<DeviceRow, 'id' | 'name' | 'platform' | 'last_seen_at' | 'created_at'>>(
        'SELECT id, name, platform, last_seen_at, created_at FROM devices WHERE user_id = ? AND revoked_at IS NULL ORDER BY last_seen_at DESC',
      )
      .all(user.id);
    return { devices };
  });

  router.add('DELETE', /^\/api\/devices\/([^/]+)$/, (ctx) => {
    const { user } = requireAuth(app, ctx);
    const device = deviceById.get(ctx.params[0]);
    if (!device || device.user_id !== user.id || device.revoked_at !== null) throw new HttpError(404, 'not_found');
    db.transaction(() => {
      db.prepare('UPDATE devices SET revoked_at = ? WHERE id = ?').run(nowIso(), device.id);
      db.prepare('DELETE FROM sync_tokens WHERE device_id = ?').run(device.id);
      // The removed device loses its session too, so that it cannot simply register anew.
      if (device.session_id !== null) accounts.endSession(device.session_id, 'device_revoked');
    })();
    store.notify();
    return {};
  });

  router.add('GET', /^\/api\/powersync\/token$/, (ctx) => {
    const deviceId = ctx.url.searchParams.get('device') ?? '';
    const device = deviceById.get(deviceId);
    const session = accounts.sessionOf(presentedOf(ctx.req));
    // Removal is told apart from an ended session, so the app knows to discard its copy.
    if (session && device && device.user_id === session.user_id && device.revoked_at !== null)
      throw new HttpError(403, 'device_revoked');
    const { user, session: live } = requireAuth(app, ctx);
    if (!device || device.user_id !== user.id) throw new HttpError(403, 'device_unknown');
    const token = randomToken();
    const expires = nowSeconds() + Math.round(app.config.syncTokenTtlSeconds);
    db.transaction(() => {
      db.prepare('DELETE FROM sync_tokens WHERE expires_at <= ?').run(nowSeconds());
      db.prepare('INSERT INTO sync_tokens (hash, user_id, device_id, session_id, expires_at) VALUES (?, ?, ?, ?, ?)').run(
        tokenHash(token), user.id, device.id, live.id, expires,
      );
      db.prepare('UPDATE devices SET last_seen_at = ?, session_id = ? WHERE id = ?').run(nowIso(), live.id, device.id);
    })();
    return { endpoint: app.urls.sync, token, expiresAt: new Date(expires * 1000).toISOString() };
  });

  router.add('POST', /^\/api\/sync\/upload$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    return applyUpload(store, applied, user.id, parseBatch(await readJson(ctx, app.config.uploadBodyLimit ?? UPLOAD_BODY_LIMIT)));
  });

  router.add('POST', /^\/api\/account\/delete$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    if (str(await readJson(ctx), 'confirm') !== 'DELETE') throw new HttpError(400, 'confirm_required');
    db.transaction(() => {
      // Shares first, so that other people's copies of this account's notebooks go away through sync.
      for (const t of ['notebook_shares', 'note_shares'] as const) {
        for (const s of [...store.where(t, 'owner_id', user.id), ...store.where(t, 'recipient_id', user.id)]) store.remove(t, s.id);
      }
      for (const t of TABLE_NAMES) for (const r of store.where(t, OWNER_COLUMN[t], user.id)) store.remove(t, r.id);
      for (const sql of [
        'DELETE FROM identities WHERE user_id = ?', 'DELETE FROM devices WHERE user_id = ?',
        'DELETE FROM sync_tokens WHERE user_id = ?', 'DELETE FROM recovery_codes WHERE user_id = ?',
        'DELETE FROM mfa_trust WHERE user_id = ?', 'DELETE FROM mfa_challenges WHERE user_id = ?',
        'DELETE FROM mail_tokens WHERE user_id = ?', 'DELETE FROM write_checkpoints WHERE user_id = ?',
        'DELETE FROM applied_uploads WHERE user_id = ?', 'DELETE FROM tag_merges WHERE owner_id = ?',
        'DELETE FROM access_requests WHERE requester_id = ?',
      ])
        db.prepare(sql).run(user.id);
      app.history.forgetUser(user.id);
      app.transfers?.forgetUser(user.id);
      accounts.endAllSessions(user.id, 'account_deleted');
      db.prepare('DELETE FROM users WHERE id = ?').run(user.id);
    })();
    app.outbox.send({
      kind: 'account_deleted', to: user.email, subject: 'Your Fernquill account was deleted',
      text: 'Your Fernquill account and all its notes, attachments and settings were deleted.\n',
    });
    return {};
  });
}
