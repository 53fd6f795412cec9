// Where imported notes land: real rows (notebook, tags, notes, their Yjs documents and
// attachments) written as a device's upload would leave them, so that sync carries them to the
// user's devices at once. Every row made is remembered against its transfer, so that a job cut
// off by a restart can take back what it wrote before it runs again.
import type { DocJson } from '@fernquill/document';
import type { App } from '../app.js';
import { extractable, extractText } from '../extract.js';
import { nowIso } from '../http.js';
import { uuid } from '../secrets.js';
import { atLeast, notebookRole } from '../sync/access.js';
import { tagKey } from '../sync/tags.js';
import type { Row, TableName } from '../tables.js';
import { blobPath } from '../attachments.js';
import type { StoredBlob } from './blobs.js';
import { attachmentSrc, encodeNote, type EncodedNote } from './encode.js';
import { TransferError, type SkippedItem, type TransferStats } from './records.js';

export interface PreparedAttachment {
  /** Made for this attachment: never an id already in use. */
  id: string;
  blob: StoredBlob;
  mime: string;
  fileName: string;
  width?: number | null;
  height?: number | null;
}

export interface PreparedNote {
  /** Made for this note: never an id already in use. */
  id: string;
  title: string;
  doc: DocJson;
  createdAt?: string | null;
  updatedAt?: string | null;
  tags?: readonly string[];
  attachments?: readonly PreparedAttachment[];
  sourceUrl?: string | null;
  author?: string | null;
}

/** A note whose document was already encoded (on another thread). */
export type EncodedPreparedNote = Omit<PreparedNote, 'doc'> & { encoded: EncodedNote };

const TITLE_LENGTH = 1000;

export { attachmentSrc };

export class ImportWriter {
  notebookId: string | null = null;
  private notes = 0;
  private firstNoteId: string | null = null;
  private readonly skipped: SkippedItem[] = [];
  private readonly tagIds = new Map<string, string>();
  private readonly toExtract: { id: string; sha256: string; mime: string }[] = [];
  private readonly rememberRow;

  constructor(
    private readonly app: App,
    private readonly transferId: string,
    private readonly userId: string,
    /** True once the queue gave up on the job: nothing more may be written. */
    private readonly abandoned: () => boolean = () => false,
  ) {
    this.rememberRow = app.db.prepare('INSERT OR IGNORE INTO transfer_rows (transfer_id, tbl, row_id) VALUES (?, ?, ?)');
  }

  get noteCount(): number {
    return this.notes;
  }

  /** A new notebook of the user's, named after the file (with a number when the name is taken). */
  useNewNotebook(name: string): void {
    const { store } = this.app;
    const base = name.trim().slice(0, 200) || 'Import';
    const taken = new Set(store.where('notebooks', 'owner_id', this.userId).map((nb) => String(nb.name ?? '').toLowerCase()));
    let chosen = base;
    for (let n = 2; taken.has(chosen.toLowerCase()); n++) chosen = `${base} (${n})`;
    const now = nowIso();
    const id = uuid();
    this.write(() => {
      store.upsert('notebooks', {
        id, owner_id: this.userId, name: chosen, stack: null, is_default: 0, created_by: this.userId,
        created_at: now, updated_at: now,
      });
      this.remember('notebooks', id);
    });
    this.notebookId = id;
  }

  /** The chosen notebook when the user may add to it, else the default one; none is "no_notebook". */
  useNotebook(notebookId: string | undefined): void {
    const { store } = this.app;
    if (notebookId !== undefined) {
      const nb = store.get('notebooks', notebookId);
      if (!nb || !atLeast(notebookRole(store, this.userId, nb), 'edit')) throw new TransferError('no_notebook');
      this.notebookId = nb.id;
      return;
    }
    const own = store.where('notebooks', 'owner_id', this.userId);
    const home = own.find((nb) => nb.is_default === 1);
    if (!home) throw new TransferError('no_notebook');
    this.notebookId = home.id;
  }

  skip(title: string, reason: string): void {
    this.skipped.push({ title: title.slice(0, 300), reason });
  }

  addNote(note: PreparedNote | EncodedPreparedNote): void {
    const { store } = this.app;
    if (this.notebookId === null) throw new Error('no target notebook');
    const notebook = store.get('notebooks', this.notebookId);
    if (!notebook) throw new TransferError('no_notebook');
    const owner = String(notebook.owner_id);
    const now = nowIso();
    const created = note.createdAt ?? now;
    const updated = note.updatedAt ?? created;
    const { updateB64, storedJson, derived } = 'encoded' in note ? note.encoded : encodeNote(note.doc);
    const title = note.title.slice(0, TITLE_LENGTH);
    this.write(() => {
      // Every id here was just made: no row stands under it and no op was ever logged for it.
      const row = store.upsert('notes', {
        id: note.id, owner_id: owner, notebook_id: notebook.id, title, ...derived,
        has_encrypted: 0, source: 'import', source_url: note.sourceUrl ?? null, author: note.author ?? null,
        is_template: 0, pinned_at: null, created_by: this.userId, updated_by: this.userId, created_at: created,
        updated_at: updated, trashed_at: null,
      }, { old: undefined, newId: true });
      const child = { old: undefined, note: row, newId: true };
      this.remember('notes', note.id);
      store.upsert('note_updates', {
        id: uuid(), note_id: note.id, owner_id: owner, update_b64: updateB64,
        created_by: this.userId, created_at: now,
      }, child);
      this.app.history.snapshotNew(note.id, title, storedJson, this.userId);
      for (const a of note.attachments ?? []) {
        const kind = extractable(a.mime);
        store.upsert('attachments', {
          id: a.id, note_id: note.id, owner_id: owner, sha256: a.blob.sha256, mime: a.mime, size_bytes: a.blob.size,
          file_name: a.fileName.slice(0, 255), width: a.width ?? null, height: a.height ?? null,
          is_inline: a.mime.startsWith('image/') ? 1 : 0, status: 'ready', extract_status: kind ? 'running' : null,
          extracted_text: null, created_at: now,
        }, child);
        if (kind) this.toExtract.push({ id: a.id, sha256: a.blob.sha256, mime: a.mime });
      }
      for (const name of new Set((note.tags ?? []).map((t) => t.replace(/\s+/g, ' ').trim()).filter((t) => t !== ''))) {
        store.upsert('note_tags', { id: uuid(), note_id: note.id, tag_id: this.tagFor(owner, name), owner_id: owner }, child);
      }
    });
    this.notes++;
    this.firstNoteId ??= note.id;
  }

  /** Many notes in one transaction: one commit to the disk instead of one per note. */
  group(work: () => void): void {
    this.write(work);
  }

  /** Throws once the queue gave up on the job, for work that may go on without writing. */
  ensureLive(): void {
    if (this.abandoned()) throw new TransferError('stalled');
  }

  stats(): TransferStats {
    return { notes: this.notes, noteId: this.firstNoteId, notebookId: this.notebookId, skipped: this.skipped };
  }

  /** Words of imported PDFs and text files for search, read after the notes are in. */
  async extractAll(): Promise<void> {
    const { store } = this.app;
    for (const a of this.toExtract.splice(0)) {
      const text = await extractText(blobPath(this.app, a.sha256), a.mime);
      if (!store.get('attachments', a.id)) continue;
      store.db.transaction(() =>
        store.patch('attachments', a.id, { extracted_text: text, extract_status: text === null ? 'none' : 'done' }),
      )();
      store.notify();
    }
  }

  private tagFor(owner: string, name: string): string {
    const key = tagKey(name);
    const known = this.tagIds.get(key);
    if (known) return known;
    const { store } = this.app;
    const found = store.where('tags', 'owner_id', owner).find((t: Row) => tagKey(t.name) === key);
    let id = found?.id;
    if (!id) {
      id = uuid();
      const now = nowIso();
      store.upsert('tags', { id, owner_id: owner, name: name.slice(0, 100), parent_id: null, created_at: now, updated_at: now });
      this.remember('tags', id);
    }
    this.tagIds.set(key, id);
    return id;
  }

  private remember(table: TableName, id: string): void {
    this.rememberRow.run(this.transferId, table, id);
  }

  private write(work: () => void): void {
    if (this.abandoned()) throw new TransferError('stalled');
    const { store } = this.app;
    const { db } = store;
    if (db.inTransaction) {
      db.transaction(() => store.batch(work))();
      return;
    }
    // An import's commits need not wait for the disk one by one: each is whole or absent after a
    // crash (and then the job runs again after taking back what remains), and the commit that
    // marks the job done waits for the disk, which brings all of them there with it.
    const level = db.pragma('synchronous', { simple: true }) as number;
    db.pragma('synchronous = NORMAL');
    try {
      db.transaction(() => store.batch(work))();
    } finally {
      db.pragma(`synchronous = ${level}`);
    }
    store.notify();
  }
}

/** Takes back what an earlier, interrupted run of the transfer wrote. */
export function undoTransferRows(app: App, transferId: string): void {
  const { db, store } = app;
  const rows = db
    .prepare<[string], { tbl: TableName; row_id: string }>('SELECT tbl, row_id FROM transfer_rows WHERE transfer_id = ?')
    .all(transferId);
  if (rows.length === 0) return;
  const order: TableName[] = ['notes', 'tags', 'notebooks'];
  db.transaction(() =>
    store.batch(() => {
      for (const table of order) for (const r of rows.filter((x) => x.tbl === table)) store.remove(table, r.row_id);
      db.prepare('DELETE FROM transfer_rows WHERE transfer_id = ?').run(transferId);
    }),
  )();
  store.notify();
}

export function forgetTransferRows(app: App, transferId: string): void {
  app.db.prepare('DELETE FROM transfer_rows WHERE transfer_id = ?').run(transferId);
}
