// Invitations by e-mail, role changes, removal and leaving, and the invitation page of the mail.
import type { App } from '../app.js';
import { requireAuth } from '../auth.js';
import { HttpError, nowSeconds, readJson, str, type Router } from '../http.js';
import { randomToken, tokenHash, uuid } from '../secrets.js';
import { atLeast } from '../sync/access.js';
import { plausibleToken, sendGoTo } from './pages.js';
import {
  SHARE_TABLE, TARGET_COLUMN, findShare, isShareRole, isTargetType, requireManager, roleOn, shareTarget, targetName,
  visibleTarget, type ShareTable,
} from './targets.js';

export const INVITE_SECONDS = 30 * 24 * 3600;
const EMAIL_LIMIT = 254;
const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function shareRoutes(router: Router, app: App): void {
  const { db, store, accounts } = app;
  const inviteByHash = db.prepare<[string], { share_table: ShareTable; share_id: string; expires_at: number }>(
    'SELECT share_table, share_id, expires_at FROM share_invites WHERE hash = ?',
  );
  const dropInvites = db.prepare('DELETE FROM share_invites WHERE share_id = ?');

  router.add('POST', /^\/api\/shares$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    const body = await readJson(ctx);
    const type = body.target_type;
    const targetId = str(body, 'target_id') ?? '';
    if (!isTargetType(type) || targetId === '') throw new HttpError(400, 'bad_request');
    const target = visibleTarget(store, user.id, type, targetId);
    requireManager(target);
    const email = (str(body, 'email') ?? '').trim().toLowerCase();
    if (email.length > EMAIL_LIMIT || !EMAIL_RE.test(email)) throw new HttpError(400, 'invalid_email');
    const role = body.role;
    if (!isShareRole(role)) throw new HttpError(400, 'bad_request');
    if (email === user.email.toLowerCase()) throw new HttpError(400, 'self_invite');
    // Notes created by the people a notebook is shared with land in the owner's default one;
    // sharing it would hand them every note the owner files by default.
    if (type === 'notebook' && target.row.is_default === 1) throw new HttpError(400, 'default_notebook');
    const ownerId = String(target.row.owner_id);
    const invited = accounts.userByEmail(email);
    if (invited?.id === ownerId) throw new HttpError(409, 'already_shared');
    const table = SHARE_TABLE[type];
    const column = TARGET_COLUMN[type];
    const existing = store
      .where(table, column, targetId)
      .find((s) => s.recipient_email === email || (invited !== undefined && s.recipient_id === invited.id));
    if (existing?.status === 'accepted') throw new HttpError(409, 'already_shared');

    const token = randomToken();
    db.transaction(() => {
      const id = existing?.id ?? uuid();
      if (existing) {
        // A repeated invitation sends a new link; the old one stops working.
        dropInvites.run(id);
        store.patch(table, id, { role });
      } else {
        store.upsert(table, {
          id, [column]: targetId, owner_id: ownerId, recipient_id: null, recipient_email: email, role, status: 'pending',
        });
      }
      db.prepare('INSERT INTO share_invites (hash, share_table, share_id, expires_at) VALUES (?, ?, ?, ?)').run(
        tokenHash(token), table, id, nowSeconds() + INVITE_SECONDS,
      );
    })();
    const title = targetName(type, target.row) || (type === 'note' ? 'Untitled' : 'a notebook');
    const link = `${app.urls.app}/invite/${token}`;
    app.outbox.send({
      kind: 'share_invite', to: email, link,
      subject: `${user.name} shared “${title}” with you`,
      text: `${user.name} (${user.email}) invited you to ${type === 'note' ? 'the note' : 'the notebook'} “${title}” in Fernquill.\n\nOpen it: ${link}\n\nThe link works for 30 days.\n`,
    });
    return {};
  });

  /** The share and the caller's standing on it; strangers get 404 whatever the id. */
  const shareFor = (userId: string, id: string) => {
    const share = findShare(store, id);
    const target = share ? shareTarget(store, share) : undefined;
    if (!share || !target) throw new HttpError(404, 'not_found');
    const role = roleOn(store, userId, share.type, target);
    const isRecipient = share.row.recipient_id === userId;
    if (role === null && !isRecipient) throw new HttpError(404, 'not_found');
    return { share, manages: atLeast(role, 'full'), isRecipient };
  };

  router.add('PATCH', /^\/api\/shares\/([^/]+)$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    const { share, manages } = shareFor(user.id, ctx.params[0]);
    const role = (await readJson(ctx)).role;
    if (!manages) throw new HttpError(403, 'forbidden');
    if (!isShareRole(role)) throw new HttpError(400, 'bad_request');
    db.transaction(() => store.patch(share.table, share.row.id, { role }))();
    return {};
  });

  router.add('DELETE', /^\/api\/shares\/([^/]+)$/, (ctx) => {
    const { user } = requireAuth(app, ctx);
    const { share, manages, isRecipient } = shareFor(user.id, ctx.params[0]);
    // The owner and "full" remove people; anyone may leave what was shared with them.
    if (!manages && !isRecipient) throw new HttpError(403, 'forbidden');
    db.transaction(() => {
      dropInvites.run(share.row.id);
      store.remove(share.table, share.row.id);
    })();
    return {};
  });

  // The page behind the mail's link, reached through the app's own origin with its session.
  router.add('GET', /^\/invite\/([^/]+)$/, (ctx) => {
    const token = ctx.params[0];
    const auth = accounts.authenticate(ctx.req);
    if (!auth) return sendGoTo(ctx, `/login?next=${encodeURIComponent(`/invite/${plausibleToken(token) ? token : ''}`)}`);
    const invite = plausibleToken(token) ? inviteByHash.get(tokenHash(token)) : undefined;
    const share = invite ? store.get(invite.share_table, invite.share_id) : undefined;
    if (!invite || !share || invite.expires_at <= nowSeconds() || share.status === 'accepted')
      return sendGoTo(ctx, '/shared?invite=expired');
    if (String(share.recipient_email).toLowerCase() !== auth.user.email.toLowerCase())
      return sendGoTo(ctx, '/shared?invite=wrong_account');
    db.transaction(() => {
      dropInvites.run(share.id);
      store.patch(invite.share_table, share.id, { recipient_id: auth.user.id, status: 'accepted' });
    })();
    return sendGoTo(ctx, '/shared');
  });
}
