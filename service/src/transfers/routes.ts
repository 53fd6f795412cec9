// The transfer routes: the list, one transfer, the upload address and the upload itself,
// starting an import or export, and the download of a finished export.
import fs from 'node:fs';
import type { App } from '../app.js';
import { sendFile } from '../attachments.js';
import { requireAuth } from '../auth.js';
import { HttpError, readJson, type JsonObject, type Router } from '../http.js';
import { notebookRole } from '../sync/access.js';
import { isExportKind, isImportKind, transferJson, type TransferScope } from './records.js';
import { exportSupported, type Transfers } from './transfers.js';
import { UPLOAD_SIZE_LIMIT } from './uploads.js';

const NAME_LENGTH = 255;
const NOTE_IDS_LIMIT = 10_000;

function optionalId(value: unknown): string | undefined {
  if (value === undefined || value === null || value === '') return undefined;
  if (typeof value !== 'string' || value.length > 100) throw new HttpError(400, 'bad_request');
  return value;
}

function scopeOf(body: JsonObject): JsonObject {
  const scope = body.scope ?? {};
  if (scope === null || typeof scope !== 'object' || Array.isArray(scope)) throw new HttpError(400, 'bad_request');
  return scope as JsonObject;
}

export function transferRoutes(router: Router, app: App, transfers: Transfers): void {
  const { records, uploads, queue } = transfers;

  const own = (userId: string, id: string) => {
    const row = records.get(id);
    // Someone else's transfer is the same as none.
    if (!row || row.user_id !== userId) throw new HttpError(404, 'not_found');
    return row;
  };

  router.add('GET', /^\/api\/transfers$/, (ctx) => {
    const { user } = requireAuth(app, ctx);
    return { transfers: records.list(user.id).map(transferJson) };
  });

  router.add('POST', /^\/api\/transfers\/upload-url$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    const body = await readJson(ctx);
    const size = body.size;
    if (typeof size !== 'number' || !Number.isSafeInteger(size) || size < 0) throw new HttpError(400, 'bad_request');
    if (size > UPLOAD_SIZE_LIMIT) throw new HttpError(413, 'file_too_large', { limit: UPLOAD_SIZE_LIMIT });
    const fileName = typeof body.file_name === 'string' ? body.file_name.slice(0, NAME_LENGTH) : '';
    return uploads.grant(user.id, size, fileName);
  });

  router.add('PUT', /^\/files\/transfers\/upload\/([^/]+)$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    await uploads.receive(ctx, user.id, ctx.params[0], ctx.url.searchParams.get('t') ?? '');
    return {};
  });

  router.add('GET', /^\/api\/transfers\/([^/]+)$/, (ctx) => {
    const { user } = requireAuth(app, ctx);
    return { transfer: transferJson(own(user.id, ctx.params[0])) };
  });

  router.add('POST', /^\/api\/transfers$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    const body = await readJson(ctx);
    const kind = typeof body.kind === 'string' ? body.kind : '';
    const rawScope = scopeOf(body);
    if (isImportKind(kind) || kind.startsWith('import_')) {
      const inputKey = typeof body.input_key === 'string' ? body.input_key : '';
      const scope: TransferScope = {};
      const notebookId = optionalId(rawScope.notebook_id);
      if (notebookId) scope.notebook_id = notebookId;
      const fileName = typeof rawScope.file_name === 'string' ? rawScope.file_name.slice(0, NAME_LENGTH) : null;
      if (fileName) scope.file_name = fileName;
      const row = records.create({
        userId: user.id, kind: isImportKind(kind) ? kind : 'import_txt', fileName, scope, inputKey: inputKey || null,
        lang: ctx.lang,
      });
      if (!isImportKind(kind)) {
        records.fail(row.id, 'unsupported_format');
        app.db.prepare('UPDATE transfers SET kind = ? WHERE id = ?').run(kind.slice(0, 40), row.id);
      }
      queue.kick();
      return { transfer: transferJson(records.get(row.id)!) };
    }
    if (isExportKind(kind) || kind.startsWith('export_')) {
      const scope: TransferScope = {};
      const notebookId = optionalId(rawScope.notebook_id);
      if (notebookId) {
        const nb = app.store.get('notebooks', notebookId);
        if (!nb || notebookRole(app.store, user.id, nb) === null) throw new HttpError(404, 'not_found');
        scope.notebook_id = notebookId;
      }
      if (rawScope.note_ids !== undefined && rawScope.note_ids !== null) {
        const ids = rawScope.note_ids;
        if (!Array.isArray(ids) || ids.length > NOTE_IDS_LIMIT || !ids.every((id) => typeof id === 'string' && id.length <= 100))
          throw new HttpError(400, 'bad_request');
        if (ids.length > 0) scope.note_ids = [...new Set(ids as string[])];
      }
      const supported = isExportKind(kind) && exportSupported(kind);
      const row = records.create({
        userId: user.id, kind: isExportKind(kind) ? kind : 'export_markdown', fileName: null, scope, inputKey: null, lang: ctx.lang,
      });
      if (!supported) {
        records.fail(row.id, 'unsupported_export');
        app.db.prepare('UPDATE transfers SET kind = ? WHERE id = ?').run(kind.slice(0, 40), row.id);
      }
      queue.kick();
      return { transfer: transferJson(records.get(row.id)!) };
    }
    throw new HttpError(400, 'bad_request');
  });

  router.add('GET', /^\/files\/transfers\/([^/]+)\/download$/, async (ctx) => {
    const { user } = requireAuth(app, ctx);
    const row = own(user.id, ctx.params[0]);
    if (row.status === 'expired') throw new HttpError(410, 'expired');
    if (row.status !== 'done' || !row.output_file) throw new HttpError(404, 'not_found');
    let size: number;
    try {
      size = fs.statSync(row.output_file).size;
    } catch {
      throw new HttpError(410, 'expired');
    }
    const name = row.file_name ?? 'export';
    await sendFile(ctx, row.output_file, size, {
      'content-type': name.endsWith('.zip') ? 'application/zip' : name.endsWith('.enex') ? 'application/xml' : 'application/octet-stream',
      'content-disposition': `attachment; filename*=UTF-8''${encodeURIComponent(name)}`,
      'cache-control': 'private, no-store',
      'x-content-type-options': 'nosniff',
      'content-security-policy': 'sandbox',
    });
  });
}
