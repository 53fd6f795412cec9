import { HttpError } from '../http.js';
import { OWNER_COLUMN, columnKind, isTableName, type CellValue, type Row, type TableName } from '../tables.js';
import { atLeast, notebookRole, noteRole } from './access.js';
import type { DataStore } from './store.js';

export interface UploadOp {
  op: 'PUT' | 'PATCH' | 'DELETE';
  type: string;
  id: string;
  data: Record<string, unknown>;
}

export interface Rejection {
  op: string;
  type: string;
  id: string;
  code: string;
}

const OPS = new Set(['PUT', 'PATCH', 'DELETE']);
const MAX_OPS = 10000;

/** A batch that does not have the upload shape at all is refused whole (400). */
export function parseBatch(body: Record<string, unknown>): UploadOp[] {
  const ops = body.ops;
  if (!Array.isArray(ops) || ops.length > MAX_OPS) throw new HttpError(400, 'bad_batch');
  return ops.map((entry): UploadOp => {
    if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) throw new HttpError(400, 'bad_batch');
    const e = entry as Record<string, unknown>;
    if (typeof e.op !== 'string' || !OPS.has(e.op)) throw new HttpError(400, 'bad_batch');
    if (typeof e.type !== 'string' || typeof e.id !== 'string' || e.id === '' || e.id.length > 200)
      throw new HttpError(400, 'bad_batch');
    const data = e.data ?? {};
    if (data === null || typeof data !== 'object' || Array.isArray(data)) throw new HttpError(400, 'bad_batch');
    return { op: e.op as UploadOp['op'], type: e.type, id: e.id, data: data as Record<string, unknown> };
  });
}

class Reject extends Error {
  constructor(readonly code: string) {
    super(code);
  }
}

/** Column values as the table declares them; the client stores booleans as 0/1 but may send either. */
function cleanData(table: TableName, data: Record<string, unknown>): Record<string, CellValue> {
  const out: Record<string, CellValue> = {};
  for (const [key, value] of Object.entries(data)) {
    if (key === 'id') continue;
    const kind = columnKind(table, key);
    if (kind === undefined) throw new Reject('unknown_column');
    if (value === null) out[key] = null;
    else if (kind === 'text' && typeof value === 'string') out[key] = value;
    else if (kind === 'integer' && typeof value === 'number' && Number.isSafeInteger(value)) out[key] = value;
    else if (kind === 'integer' && typeof value === 'boolean') out[key] = value ? 1 : 0;
    else throw new Reject('invalid_value');
  }
  return out;
}

/**
 * Applies one upload batch for a user inside one transaction. Writes the user may not make are
 * skipped and listed; the rest are applied in order.
 */
export function applyBatch(store: DataStore, userId: string, ops: UploadOp[]): Rejection[] {
  const rejected: Rejection[] = [];
  store.db.transaction(() => {
    for (const op of ops) {
      try {
        if (!isTableName(op.type)) throw new Reject('unknown_table');
        applyOne(store, userId, op.type, op);
      } catch (err) {
        if (!(err instanceof Reject)) throw err;
        rejected.push({ op: op.op, type: op.type, id: op.id, code: err.code });
      }
    }
  })();
  return rejected;
}

function applyOne(store: DataStore, user: string, table: TableName, op: UploadOp): void {
  const data = cleanData(table, op.data);
  const existing = store.get(table, op.id);
  if (op.op === 'DELETE') {
    if (!existing) return; // already gone: a retried batch must not fail
    checkDelete(store, user, table, existing);
    store.remove(table, op.id);
    return;
  }
  if (op.op === 'PATCH' && !existing) throw new Reject('not_found');
  const next: Row = op.op === 'PUT' ? { id: op.id, ...data } : { ...existing!, ...data };
  if (!checkWrite(store, user, table, existing, next, data)) return;
  if (op.op === 'PUT') store.upsert(table, next);
  else store.patch(table, op.id, data);
}

function ownerOnly(user: string, table: TableName, existing: Row | undefined, next: Row): void {
  const col = OWNER_COLUMN[table];
  if (existing && existing[col] !== user) throw new Reject('forbidden');
  if (next[col] === undefined || next[col] === null) next[col] = user;
  if (next[col] !== user) throw new Reject('forbidden');
}

/** Throws when the write is not allowed; false when it is allowed but changes nothing. */
function checkWrite(
  store: DataStore, user: string, table: TableName, existing: Row | undefined, next: Row, data: Record<string, CellValue>,
): boolean {
  switch (table) {
    case 'notes': {
      if (existing && !atLeast(noteRole(store, user, existing), 'edit')) throw new Reject('forbidden');
      const notebook = typeof next.notebook_id === 'string' ? store.get('notebooks', next.notebook_id) : undefined;
      if (!notebook) throw new Reject('notebook_not_found');
      if (existing && existing.owner_id !== notebook.owner_id) throw new Reject('foreign_notebook');
      if (!existing || existing.notebook_id !== notebook.id)
        if (!atLeast(notebookRole(store, user, notebook), 'edit')) throw new Reject('forbidden');
      // A note belongs to the owner of the notebook that holds it.
      if (next.owner_id === undefined || next.owner_id === null) next.owner_id = notebook.owner_id;
      if (next.owner_id !== notebook.owner_id) throw new Reject('owner_mismatch');
      if ('owner_id' in data) data.owner_id = next.owner_id;
      return true;
    }
    case 'note_updates': {
      if (existing) {
        // A retried batch may repeat an insert; anything else would rewrite history.
        if (existing.update_b64 === next.update_b64 && existing.note_id === next.note_id) return false;
        throw new Reject('immutable');
      }
      const note = typeof next.note_id === 'string' ? store.get('notes', next.note_id) : undefined;
      if (!note) throw new Reject('note_not_found');
      if (!atLeast(noteRole(store, user, note), 'edit')) throw new Reject('forbidden');
      if (next.owner_id === undefined || next.owner_id === null) next.owner_id = note.owner_id;
      if (next.owner_id !== note.owner_id) throw new Reject('owner_mismatch');
      if (next.created_by === undefined || next.created_by === null) next.created_by = user;
      if (next.created_by !== user) throw new Reject('forbidden');
      return true;
    }
    case 'note_tags': {
      ownerOnly(user, table, existing, next);
      const note = typeof next.note_id === 'string' ? store.get('notes', next.note_id) : undefined;
      if (!note || noteRole(store, user, note) === null) throw new Reject('note_not_found');
      const tag = typeof next.tag_id === 'string' ? store.get('tags', next.tag_id) : undefined;
      if (!tag || tag.owner_id !== user) throw new Reject('tag_not_found');
      return true;
    }
    case 'attachments': {
      // The service writes these rows; people may only rename a file they can edit.
      if (!existing) throw new Reject('forbidden');
      if (Object.keys(data).some((k) => k !== 'file_name')) throw new Reject('forbidden');
      const note = typeof existing.note_id === 'string' ? store.get('notes', existing.note_id) : undefined;
      if (!note || !atLeast(noteRole(store, user, note), 'edit')) throw new Reject('forbidden');
      return true;
    }
    case 'notebook_shares':
    case 'note_shares':
      throw new Reject('forbidden');
    default:
      ownerOnly(user, table, existing, next);
      return true;
  }
}

function checkDelete(store: DataStore, user: string, table: TableName, existing: Row): void {
  switch (table) {
    case 'notes':
      if (!atLeast(noteRole(store, user, existing), 'full')) throw new Reject('forbidden');
      return;
    case 'note_updates': {
      const note = typeof existing.note_id === 'string' ? store.get('notes', existing.note_id) : undefined;
      if (!note || !atLeast(noteRole(store, user, note), 'full')) throw new Reject('forbidden');
      return;
    }
    case 'note_tags': {
      if (existing.owner_id === user) return;
      const note = typeof existing.note_id === 'string' ? store.get('notes', existing.note_id) : undefined;
      if (!note || !atLeast(noteRole(store, user, note), 'full')) throw new Reject('forbidden');
      return;
    }
    case 'attachments':
    case 'notebook_shares':
    case 'note_shares':
    case 'profiles':
      throw new Reject('forbidden');
    default:
      if (existing[OWNER_COLUMN[table]] !== user) throw new Reject('forbidden');
  }
}
