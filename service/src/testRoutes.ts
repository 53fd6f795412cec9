import type { App } from './app.js';
import { requireAuth } from './auth.js';
import { HttpError, readJson, type Router } from './http.js';
import { atLeast, noteRole } from './sync/access.js';

/**
 * Routes for browser tests only, on when SERVICE_TEST_ROUTES is set (never in `scripts/run`):
 * a file's extracted text, set the way the extraction will set it once the service reads files.
 */
export function testRoutes(router: Router, app: App): void {
  const { store } = app;
  router.add('POST', /^\/test\/attachments\/([^/]+)\/extraction$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    const body = await readJson(ctx);
    if (typeof body.text !== 'string') throw new HttpError(400, 'bad_request');
    const att = store.get('attachments', ctx.params[0]);
    const note = att ? store.get('notes', String(att.note_id)) : undefined;
    if (!att || !note || noteRole(store, user.id, note) === null) throw new HttpError(404, 'not_found');
    if (!atLeast(noteRole(store, user.id, note), 'edit')) throw new HttpError(403, 'forbidden');
    const text = body.text;
    store.db.transaction(() => store.patch('attachments', att.id, { extracted_text: text, extract_status: 'done' }))();
    return {};
  });
}
