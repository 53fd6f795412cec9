import { HttpError } from '../http.js';
import { OWNER_COLUMN, columnKind, isTableName, type CellValue, type Row, type TableName } from '../tables.js';
import { atLeast, notebookRole, noteRole } from './access.js';
import { uploadDigest, type AppliedUploads } from './applied.js';
import { homeNotebook, moveNotesOut, settleDefault } from './notebooks.js';
import type { DataStore } from './store.js';
import { mergeTwins, mergedInto } from './tags.js';

export interface UploadOp {
  op: 'PUT' | 'PATCH' | 'DELETE';
  type: string;
  id: string;
  data: Record<string, unknown>;
}

/** One upload: the writes of one local transaction (or an ordered part of one). */
export interface UploadBatch {
  ops: UploadOp[];
  /** The identity the device gave this upload; the same on every retry. */
  uploadId?: string;
  device: string;
}

export interface Rejection {
  op: string;
  type: string;
  id: string;
  code: string;
}

/** A write that was kept, but not where it was written: its notebook no longer exists. */
export interface Moved {
  op: string;
  type: string;
  id: string;
  code: 'notebook_deleted';
  notebook_id: string;
}

export interface UploadAnswer {
  rejected: Rejection[];
  moved: Moved[];
}

const OPS = new Set(['PUT', 'PATCH', 'DELETE']);
const ID_LIMIT = 200;

function optionalText(body: Record<string, unknown>, key: string): string | undefined {
  const value = body[key];
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'string' || value === '' || value.length > ID_LIMIT) throw new HttpError(400, 'bad_batch');
  return value;
}

/**
 * A batch that does not have the upload shape at all is refused whole (400). Any number of
 * writes is taken: the body limit is the only bound, so no local transaction is too long.
 */
export function parseBatch(body: Record<string, unknown>): UploadBatch {
  const ops = body.ops;
  if (!Array.isArray(ops)) throw new HttpError(400, 'bad_batch');
  const parsed = ops.map((entry): UploadOp => {
    if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) throw new HttpError(400, 'bad_batch');
    const e = entry as Record<string, unknown>;
    if (typeof e.op !== 'string' || !OPS.has(e.op)) throw new HttpError(400, 'bad_batch');
    if (typeof e.type !== 'string' || typeof e.id !== 'string' || e.id === '' || e.id.length > ID_LIMIT)
      throw new HttpError(400, 'bad_batch');
    const data = e.data ?? {};
    if (data === null || typeof data !== 'object' || Array.isArray(data)) throw new HttpError(400, 'bad_batch');
    return { op: e.op as UploadOp['op'], type: e.type, id: e.id, data: data as Record<string, unknown> };
  });
  return { ops: parsed, uploadId: optionalText(body, 'upload_id'), device: optionalText(body, 'device') ?? '' };
}

/**
 * Applies one upload for a user in one transaction, once: an upload that carries an identity
 * already applied (its answer was lost and the device sent it again) gets the first answer and
 * changes nothing, so that it cannot undo what other devices wrote in between.
 */
export function applyUpload(store: DataStore, applied: AppliedUploads, userId: string, batch: UploadBatch): UploadAnswer {
  const { uploadId } = batch;
  const digest = uploadId === undefined ? '' : uploadDigest(batch.ops);
  return store.db.transaction((): UploadAnswer => {
    if (uploadId !== undefined) {
      const seen = applied.find(userId, uploadId);
      // The same identity with other writes is not a retry; it is applied like any upload.
      if (seen && seen.digest === digest) return JSON.parse(seen.answer) as UploadAnswer;
    }
    const answer = store.batch(() => applyOps(store, userId, batch.ops));
    if (uploadId !== undefined) applied.remember(userId, batch.device, uploadId, digest, JSON.stringify(answer));
    return answer;
  })();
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

/** What one upload did beyond its rows, for the answer and the rules that run after it. */
interface Applying {
  user: string;
  rejected: Rejection[];
  moved: Moved[];
  /** Per owner, the notebook this upload made default last, and those it unset. */
  defaults: Map<string, { set?: string; unset: string[] }>;
  /** Per owner, the tags this upload created or renamed. */
  namedTags: Map<string, Set<string>>;
}

/**
 * Applies the writes of one upload in order (the caller holds the transaction). Writes the user
 * may not make are skipped and listed; then the rules that span devices run: one default
 * notebook per owner and unique tag names.
 */
function applyOps(store: DataStore, user: string, ops: UploadOp[]): UploadAnswer {
  const run: Applying = { user, rejected: [], moved: [], defaults: new Map(), namedTags: new Map() };
  for (const op of ops) {
    try {
      if (!isTableName(op.type)) throw new Reject('unknown_table');
      applyOne(store, run, op.type, op);
    } catch (err) {
      if (!(err instanceof Reject)) throw err;
      run.rejected.push({ op: op.op, type: op.type, id: op.id, code: err.code });
    }
  }
  for (const [owner, { set, unset }] of run.defaults) settleDefault(store, owner, set, unset);
  for (const [owner, tags] of run.namedTags) mergeTwins(store, owner, tags);
  return { rejected: run.rejected, moved: run.moved };
}

function applyOne(store: DataStore, run: Applying, table: TableName, op: UploadOp): void {
  const { user } = run;
  const data = cleanData(table, op.data);
  const existing = store.get(table, op.id);
  if (op.op === 'DELETE') {
    if (!existing) return; // already gone: a retried batch must not fail
    checkDelete(store, user, table, existing);
    if (table === 'notebooks') moveNotesOut(store, existing);
    store.remove(table, op.id);
    return;
  }
  if (op.op === 'PATCH' && !existing) throw new Reject('not_found');
  const next: Row = op.op === 'PUT' ? { id: op.id, ...data } : { ...existing!, ...data };
  if (!checkWrite(store, run, table, op, existing, next, data)) return;
  if (op.op === 'PUT') store.upsert(table, next, { old: existing });
  else store.patch(table, op.id, data, { old: existing });
  if (table === 'notebooks' && 'is_default' in data) {
    const change = run.defaults.get(String(next.owner_id)) ?? { unset: [] };
    if (next.is_default === 1) change.set = op.id;
    else if (existing?.is_default === 1) change.unset.push(op.id);
    run.defaults.set(String(next.owner_id), change);
  }
  if (table === 'tags' && (!existing || 'name' in data)) {
    const owner = String(next.owner_id);
    const named = run.namedTags.get(owner) ?? new Set<string>();
    named.add(op.id);
    run.namedTags.set(owner, named);
  }
}

function ownerOnly(user: string, table: TableName, existing: Row | undefined, next: Row): void {
  const col = OWNER_COLUMN[table];
  if (existing && existing[col] !== user) throw new Reject('forbidden');
  if (next[col] === undefined || next[col] === null) next[col] = user;
  if (next[col] !== user) throw new Reject('forbidden');
}

/** Throws when the write is not allowed; false when it is allowed but changes nothing. */
function checkWrite(
  store: DataStore, run: Applying, table: TableName, op: UploadOp, existing: Row | undefined, next: Row,
  data: Record<string, CellValue>,
): boolean {
  const { user } = run;
  switch (table) {
    case 'notes': {
      if (existing && !atLeast(noteRole(store, user, existing), 'edit')) throw new Reject('forbidden');
      let notebook = typeof next.notebook_id === 'string' ? store.get('notebooks', next.notebook_id) : undefined;
      if (!notebook) {
        // Written into (or moved into) a notebook that another device deleted meanwhile: the
        // note is the user's work, so it is kept in its owner's default notebook instead.
        notebook = homeNotebook(store, existing ? String(existing.owner_id) : user);
        next.notebook_id = data.notebook_id = notebook.id;
        next.owner_id = notebook.owner_id;
        run.moved.push({ op: op.op, type: table, id: op.id, code: 'notebook_deleted', notebook_id: notebook.id });
      } else if (!existing || existing.notebook_id !== notebook.id) {
        if (!atLeast(notebookRole(store, user, notebook), 'edit')) throw new Reject('forbidden');
      }
      if (existing && existing.owner_id !== notebook.owner_id) throw new Reject('foreign_notebook');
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
      // The row belongs to the note's owner, whoever the device took that to be when it wrote
      // (a note kept in another notebook may have changed owner since).
      next.owner_id = note.owner_id;
      if (next.created_by === undefined || next.created_by === null) next.created_by = user;
      if (next.created_by !== user) throw new Reject('forbidden');
      return true;
    }
    case 'note_tags': {
      ownerOnly(user, table, existing, next);
      const note = typeof next.note_id === 'string' ? store.get('notes', next.note_id) : undefined;
      if (!note || noteRole(store, user, note) === null) throw new Reject('note_not_found');
      let tag = typeof next.tag_id === 'string' ? store.get('tags', next.tag_id) : undefined;
      if (!tag && typeof next.tag_id === 'string') {
        // A tag merged into its namesake while this device was away: the link goes to that one.
        const into = mergedInto(store, next.tag_id);
        tag = into === undefined ? undefined : store.get('tags', into);
        if (tag) next.tag_id = data.tag_id = tag.id;
      }
      if (!tag || tag.owner_id !== user) throw new Reject('tag_not_found');
      // One link per note and tag: two devices that tagged a note apart leave one.
      if (!existing && store.where('note_tags', 'note_id', note.id).some((l) => l.tag_id === tag.id && l.id !== op.id)) return false;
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
    case 'notebooks':
      if (existing.owner_id !== user) throw new Reject('forbidden');
      // Another device made it the default after this one last saw it; the default stays.
      if (existing.is_default === 1) throw new Reject('default_notebook');
      return;
    case 'attachments':
    case 'notebook_shares':
    case 'note_shares':
    case 'profiles':
      throw new Reject('forbidden');
    default:
      if (existing[OWNER_COLUMN[table]] !== user) throw new Reject('forbidden');
  }
}
