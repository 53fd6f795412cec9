// Requests for access to a note by people who have none, and the owner's answer to them.
import type { App } from '../app.js';
import { requireAuth } from '../auth.js';
import { HttpError, nowIso, readJson, type Ctx, type Router } from '../http.js';
import { uuid } from '../secrets.js';
import { atLeast, noteRole } from '../sync/access.js';
import { isShareRole } from './targets.js';

export const MESSAGE_LIMIT = 500;
/** After a refusal the same person may ask again only after this long. */
export const ASK_AGAIN_MS = 24 * 3600 * 1000;
/** Requests one person may send across all notes per hour. */
export const REQUESTS_PER_HOUR = 20;

interface RequestRow {
  id: string;
  note_id: string;
  requester_id: string;
  requester_email: string;
  message: string | null;
  status: 'pending' | 'granted' | 'denied';
  created_at: string;
  resolved_at: string | null;
}

export function accessRequestRoutes(router: Router, app: App): void {
  const { db, store } = app;
  const latestOf = db.prepare<[string, string], RequestRow>(
    'SELECT * FROM access_requests WHERE note_id = ? AND requester_id = ? ORDER BY created_at DESC, rowid DESC LIMIT 1',
  );
  const byId = db.prepare<[string], RequestRow>('SELECT * FROM access_requests WHERE id = ?');
  const sentSince = db.prepare<[string, string], { n: number }>(
    'SELECT count(*) AS n FROM access_requests WHERE requester_id = ? AND created_at > ?',
  );

  const wire = (r: RequestRow) => {
    const note = store.get('notes', r.note_id);
    return {
      id: r.id, note_id: r.note_id, note_title: typeof note?.title === 'string' ? note.title : '',
      requester_email: r.requester_email, message: r.message, status: r.status, created_at: r.created_at,
    };
  };

  /** When the person may ask again, or undefined when they may now. */
  const blockedUntil = (r: RequestRow | undefined): string | undefined => {
    if (!r) return undefined;
    if (r.status === 'pending') return undefined;
    if (r.status === 'denied') {
      const at = Date.parse(r.resolved_at ?? r.created_at) + ASK_AGAIN_MS;
      return at > Date.now() ? new Date(at).toISOString() : undefined;
    }
    return undefined;
  };

  router.add('POST', /^\/api\/notes\/([^/]+)\/access-requests$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    const body = await readJson(ctx);
    const raw = body.message;
    if (raw !== undefined && raw !== null && typeof raw !== 'string') throw new HttpError(400, 'bad_request');
    const message = typeof raw === 'string' && raw.trim() !== '' ? raw.trim() : null;
    if (message !== null && [...message].length > MESSAGE_LIMIT) throw new HttpError(400, 'message_too_long');
    const note = store.get('notes', ctx.params[0]);
    if (!note || note.trashed_at) throw new HttpError(404, 'not_found');
    // People who may only read ask too: a request is for being able to work on the note.
    if (atLeast(noteRole(store, user.id, note), 'edit')) throw new HttpError(409, 'has_access');
    const last = latestOf.get(note.id, user.id);
    const until = blockedUntil(last);
    if (last?.status === 'pending' || until !== undefined)
      throw new HttpError(429, 'already_requested', until ? { retry_at: until } : {});
    if (sentSince.get(user.id, new Date(Date.now() - 3600_000).toISOString())!.n >= REQUESTS_PER_HOUR) {
      ctx.res.setHeader('retry-after', '3600');
      throw new HttpError(429, 'too_many_requests');
    }
    const id = uuid();
    db.prepare(
      "INSERT INTO access_requests (id, note_id, requester_id, requester_email, message, status, created_at) VALUES (?, ?, ?, ?, ?, 'pending', ?)",
    ).run(id, note.id, user.id, user.email.toLowerCase(), message, nowIso());
    const owner = app.accounts.userById(String(note.owner_id));
    if (owner) {
      const link = `${app.urls.app}/access-requests/${id}`;
      app.outbox.send({
        kind: 'access_request', to: owner.email, link,
        subject: `${user.email} asks for access to “${typeof note.title === 'string' && note.title ? note.title : 'Untitled'}”`,
        text: `${user.name} (${user.email}) asks for access to your note.${message ? `\n\n“${message}”` : ''}\n\nAnswer: ${link}\n`,
      });
    }
    return {};
  });

  router.add('GET', /^\/api\/notes\/([^/]+)\/access-requests$/, (ctx) => {
    const { user } = requireAuth(app, ctx);
    const note = store.get('notes', ctx.params[0]);
    if (!note || note.trashed_at) return { state: 'not_found', retry_at: null };
    if (atLeast(noteRole(store, user.id, note), 'edit')) return { state: 'has_access', retry_at: null };
    const last = latestOf.get(note.id, user.id);
    if (last?.status === 'pending') return { state: 'requested', retry_at: null };
    const until = blockedUntil(last);
    if (until !== undefined) return { state: 'denied', retry_at: until };
    return { state: 'none', retry_at: null };
  });

  /** Requests are answered by whoever may share the note: its owner and "full". */
  const managedRequest = (ctx: Ctx, userId: string): { request: RequestRow; noteOwner: string } => {
    const request = byId.get(ctx.params[0]);
    const note = request ? store.get('notes', request.note_id) : undefined;
    if (!request || !note || !atLeast(noteRole(store, userId, note), 'full')) throw new HttpError(404, 'not_found');
    return { request, noteOwner: String(note.owner_id) };
  };

  router.add('GET', /^\/api\/access-requests$/, (ctx) => {
    const { user } = requireAuth(app, ctx);
    const rows = db
      .prepare<[string], RequestRow>(
        'SELECT r.* FROM access_requests r JOIN notes n ON n.id = r.note_id WHERE n.owner_id = ? ORDER BY r.status = \'pending\' DESC, r.created_at DESC LIMIT 500',
      )
      .all(user.id);
    return { requests: rows.map(wire) };
  });

  router.add('GET', /^\/api\/access-requests\/([^/]+)$/, (ctx) => {
    const { user } = requireAuth(app, ctx);
    return { request: wire(managedRequest(ctx, user.id).request) };
  });

  router.add('POST', /^\/api\/access-requests\/([^/]+)\/resolve$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    const { request, noteOwner } = managedRequest(ctx, user.id);
    const body = await readJson(ctx);
    if (typeof body.grant !== 'boolean') throw new HttpError(400, 'bad_request');
    const role = body.role ?? 'view';
    if (body.grant && !isShareRole(role)) throw new HttpError(400, 'bad_request');
    if (request.status !== 'pending') throw new HttpError(409, 'already_resolved');
    db.transaction(() => {
      db.prepare('UPDATE access_requests SET status = ?, resolved_at = ? WHERE id = ?').run(
        body.grant ? 'granted' : 'denied', nowIso(), request.id,
      );
      if (!body.grant || !isShareRole(role)) return;
      const mine = store.where('note_shares', 'note_id', request.note_id).find((s) => s.recipient_id === request.requester_id);
      if (mine) store.patch('note_shares', mine.id, { role, status: 'accepted' });
      else
        store.upsert('note_shares', {
          id: uuid(), note_id: request.note_id, owner_id: noteOwner, recipient_id: request.requester_id,
          recipient_email: request.requester_email, role, status: 'accepted',
        });
    })();
    return {};
  });
}
