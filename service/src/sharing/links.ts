// A note's link: its mode, the address it is reached by, and joining through it.
import type { App } from '../app.js';
import { requireAuth } from '../auth.js';
import { HttpError, readJson, type Router } from '../http.js';
import { randomToken, tokenHash, uuid } from '../secrets.js';
import { atLeast, noteRole } from '../sync/access.js';
import { plausibleToken, sendGoTo } from './pages.js';
import { isShareRole, requireManager, visibleTarget } from './targets.js';

type LinkMode = 'restricted' | 'view' | 'edit';
const isMode = (v: unknown): v is LinkMode => v === 'restricted' || v === 'view' || v === 'edit';

interface LinkRow {
  note_id: string;
  token: string;
  mode: LinkMode;
}

export function linkRoutes(router: Router, app: App): void {
  const { db, store } = app;
  const linkOf = db.prepare<[string], LinkRow>('SELECT note_id, token, mode FROM note_links WHERE note_id = ?');
  const linkByHash = db.prepare<[string], LinkRow>('SELECT note_id, token, mode FROM note_links WHERE token_hash = ?');
  const url = (token: string) => `${app.urls.app}/p/${token}`;

  /** The note's link record; made (restricted) the first time someone who may see it asks. */
  const ensureLink = (noteId: string): LinkRow => {
    const found = linkOf.get(noteId);
    if (found) return found;
    const token = randomToken();
    db.prepare('INSERT INTO note_links (note_id, token_hash, token, mode) VALUES (?, ?, ?, ?)').run(
      noteId, tokenHash(token), token, 'restricted',
    );
    return { note_id: noteId, token, mode: 'restricted' };
  };

  router.add('GET', /^\/api\/notes\/([^/]+)\/link$/, (ctx) => {
    const { user } = requireAuth(app, ctx);
    const target = visibleTarget(store, user.id, 'note', ctx.params[0]);
    requireManager(target);
    const link = ensureLink(target.row.id);
    return { mode: link.mode, url: url(link.token) };
  });

  router.add('PUT', /^\/api\/notes\/([^/]+)\/link$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    const target = visibleTarget(store, user.id, 'note', ctx.params[0]);
    requireManager(target);
    const mode = (await readJson(ctx)).mode;
    if (!isMode(mode)) throw new HttpError(400, 'bad_request');
    const link = ensureLink(target.row.id);
    db.prepare('UPDATE note_links SET mode = ? WHERE note_id = ?').run(mode, target.row.id);
    return { mode, url: url(link.token) };
  });

  router.add('POST', /^\/api\/links\/([^/]+)\/join$/, (ctx) => {
    const { user } = requireAuth(app, ctx);
    const token = ctx.params[0];
    const link = plausibleToken(token) ? linkByHash.get(tokenHash(token)) : undefined;
    const note = link ? store.get('notes', link.note_id) : undefined;
    // A link turned off is the same as one that never existed.
    if (!link || !note || !isShareRole(link.mode)) throw new HttpError(404, 'not_found');
    const role = noteRole(store, user.id, note);
    if (atLeast(role, link.mode)) return { note_id: note.id };
    db.transaction(() => {
      const mine = store.where('note_shares', 'note_id', note.id).find((s) => s.recipient_id === user.id);
      if (mine) store.patch('note_shares', mine.id, { role: link.mode, status: 'accepted' });
      else
        store.upsert('note_shares', {
          id: uuid(), note_id: note.id, owner_id: note.owner_id, recipient_id: user.id,
          recipient_email: user.email.toLowerCase(), role: link.mode, status: 'accepted',
        });
    })();
    return { note_id: note.id };
  });

  // The address of the link itself goes on to the app's page that joins.
  router.add('GET', /^\/p\/([^/]+)$/, (ctx) => {
    const token = ctx.params[0];
    sendGoTo(ctx, plausibleToken(token) ? `/join/${token}` : '/home');
  });
}
