// Routes of note history: versions, the changes since what a person saw, and marking them seen.
import type { App } from '../app.js';
import { requireAuth } from '../auth.js';
import { HttpError, readJson, str, type Ctx, type Router } from '../http.js';
import type { Row } from '../tables.js';
import { noteRole } from '../sync/access.js';

interface Person {
  id: string;
  name: string;
}

function parse(json: string): unknown {
  try {
    return JSON.parse(json) as unknown;
  } catch {
    return null;
  }
}

export function historyRoutes(router: Router, app: App): void {
  const { db, store, history } = app;
  const nameOf = db.prepare<[string], { name: string }>('SELECT name FROM users WHERE id = ?');
  const people = (ids: Iterable<string | null | undefined>): Person[] => {
    const out: Person[] = [];
    for (const id of new Set(ids)) {
      if (!id) continue;
      const user = nameOf.get(id);
      if (user) out.push({ id, name: user.name });
    }
    return out;
  };

  /** The note when the caller may read it; a note they cannot see does not exist for them. */
  const readable = (ctx: Ctx): { userId: string; note: Row } => {
    const { user } = requireAuth(app, ctx);
    const note = store.get('notes', ctx.params[0]!);
    if (!note || noteRole(store, user.id, note) === null) throw new HttpError(404, 'not_found');
    return { userId: user.id, note };
  };

  /** Accepted shares of the note and of its notebook, with someone other than the owner. */
  const shareRecipients = (note: Row): string[] => {
    const shares = [
      ...store.where('note_shares', 'note_id', note.id),
      ...(typeof note.notebook_id === 'string' ? store.where('notebook_shares', 'notebook_id', note.notebook_id) : []),
    ];
    return shares
      .filter((s) => s.status === 'accepted' && typeof s.recipient_id === 'string' && s.recipient_id !== s.owner_id)
      .map((s) => s.recipient_id as string);
  };

  const titleOf = (note: Row) => (typeof note.title === 'string' ? note.title : '');

  router.add('GET', /^\/api\/notes\/([^/]+)\/versions$/, (ctx) => {
    const { note } = readable(ctx);
    const versions = history.versions(note.id).map((v) => ({
      id: v.id,
      title: v.title,
      created_at: v.created_at,
      content_bytes: v.content_bytes,
      created_by: v.created_by,
      edited_by: parse(v.edited_by) ?? [],
    }));
    const ids = versions.flatMap((v) => [v.created_by, ...(Array.isArray(v.edited_by) ? (v.edited_by as string[]) : [])]);
    return { versions, authors: people(ids) };
  });

  router.add('GET', /^\/api\/notes\/([^/]+)\/versions\/([^/]+)$/, (ctx) => {
    const { note } = readable(ctx);
    const v = history.version(note.id, ctx.params[1]!);
    if (!v) throw new HttpError(404, 'not_found');
    return {
      version: {
        id: v.id,
        title: v.title,
        content_json: parse(v.content_json),
        created_at: v.created_at,
        created_by: v.created_by,
        edited_by: parse(v.edited_by) ?? [],
      },
    };
  });

  router.add('GET', /^\/api\/notes\/([^/]+)\/changes$/, (ctx) => {
    const { userId, note } = readable(ctx);
    const recipients = shareRecipients(note);
    if (recipients.length === 0) throw new HttpError(404, 'not_shared');
    const title = titleOf(note);
    const seen = history.seen(userId, note.id);
    const seenMark = seen ? history.mark(note.id, seen.mark_id) : undefined;
    const fresh = history.changedByOthers(note.id, userId, seenMark?.upto ?? 0);
    // Nothing new: the changes shown are the last ones the person already saw.
    const base = fresh ? seenMark : seen?.previous_id ? history.mark(note.id, seen.previous_id) : undefined;
    const current = history.currentMark(note.id, title);
    const steps = history.steps(note.id, base?.upto ?? 0, title);
    return {
      changes: {
        since: base ? { createdAt: base.created_at, content: parse(base.content_json), title: base.title } : null,
        current: { versionId: current.id, content: parse(current.content_json), title: current.title },
        steps,
        fresh,
        authors: people(steps.map((s) => s.createdBy)),
      },
      people: people([note.owner_id as string | null, ...recipients, userId]),
    };
  });

  router.add('POST', /^\/api\/notes\/([^/]+)\/seen$/, async (ctx) => {
    const { userId, note } = readable(ctx);
    const versionId = str(await readJson(ctx), 'versionId');
    const mark = versionId === undefined ? history.currentMark(note.id, titleOf(note)) : history.mark(note.id, versionId);
    if (!mark) throw new HttpError(404, 'not_found');
    history.setSeen(userId, note.id, mark.id);
    return {};
  });
}
