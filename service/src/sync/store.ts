import { crc32 } from 'node:zlib';
import type { Db } from '../db.js';
import {
  NOTE_CHILD_TABLES, OWNER_COLUMN, columnsOf, rowData,
  type CellValue, type NoteChildTable, type Row, type TableName,
} from '../tables.js';

/**
 * The replicated tables and their change log.
 *
 * Every row lives in the bucket of the user it belongs to; the rows of a notebook or note that has
 * accepted shares also live in that target's bucket, which exists only while such shares do. Each
 * change appends one op per bucket; an op superseded by a later one for the same row becomes a MOVE
 * that keeps only its checksum, so a bucket's checksum is always the sum over all of its ops.
 */
export interface Bucket {
  id: number;
  name: string;
  kind: 'user' | 'notebook' | 'note';
  target: string;
  checksum: number;
  op_count: number;
  last_op_id: number;
}

export interface OpRow {
  op_id: number;
  op: 'PUT' | 'REMOVE' | 'MOVE';
  object_type: string;
  object_id: string;
  data: string | null;
  checksum: number;
}

type ScopeKind = 'notebook' | 'note';
const SHARE_TABLE: Record<ScopeKind, { table: TableName; column: string }> = {
  notebook: { table: 'notebook_shares', column: 'notebook_id' },
  note: { table: 'note_shares', column: 'note_id' },
};

export function userBucketName(userId: string): string {
  return `user[${JSON.stringify(userId)}]`;
}

/** What a writer already knows about the row it writes, saving the store from looking it up. */
export interface KnownRow {
  /** The row as it stands (undefined: there is none). */
  old: Row | undefined;
  /** For a row of a note's (its updates, tags, attachments): that note as it now stands. */
  note?: Row;
  /** The id was made just now: no op was ever logged for it, so none needs superseding. */
  newId?: boolean;
}

/** Sees every row written (`row`) or deleted (`row` undefined), inside the writing transaction. */
export type RowWatcher = (table: TableName, old: Row | undefined, row: Row | undefined) => void;

export class DataStore {
  private readonly listeners = new Set<() => void>();
  private notifyQueued = false;
  private readonly stmt;
  private readonly getRow = new Map<TableName, (id: string) => Row | undefined>();
  private readonly putRow = new Map<TableName, (row: Row) => void>();
  private readonly delRow = new Map<TableName, (id: string) => void>();
  /** Bucket ids looked up during one batch of writes (see batch()); undefined outside one. */
  private memo: Map<string, number | undefined> | undefined;
  /** Per bucket, what the batch's ops add to its checksum, count and last op id; written once at its end. */
  private bumps: Map<number, { checksum: number; count: number; last: number }> | undefined;
  /** Called after an attachments row is deleted (inside the deleting transaction). */
  onAttachmentRemoved: (row: Row) => void = () => {};
  private readonly rowWatchers = new Set<RowWatcher>();

  constructor(readonly db: Db) {
    this.stmt = {
      bucketByName: db.prepare<[string], Bucket>('SELECT * FROM buckets WHERE name = ?'),
      bucketByTarget: db.prepare<[string, string], Bucket>('SELECT * FROM buckets WHERE kind = ? AND target = ?'),
      insertBucket: db.prepare('INSERT INTO buckets (name, kind, target) VALUES (?, ?, ?)'),
      renameBucket: db.prepare('UPDATE buckets SET name = ? WHERE id = ?'),
      deleteBucket: db.prepare('DELETE FROM buckets WHERE id = ?'),
      deleteBucketOps: db.prepare('DELETE FROM ops WHERE bucket_id = ?'),
      supersede: db.prepare(
        "UPDATE ops SET op = 'MOVE', data = NULL WHERE bucket_id = ? AND object_type = ? AND object_id = ? AND op <> 'MOVE'",
      ),
      insertOp: db.prepare(
        'INSERT INTO ops (bucket_id, op, object_type, object_id, data, checksum) VALUES (?, ?, ?, ?, ?, ?)',
      ),
      bumpBucket: db.prepare(
        'UPDATE buckets SET checksum = (checksum + ?) % 4294967296, op_count = op_count + ?, last_op_id = ? WHERE id = ?',
      ),
      lastOpId: db.prepare<[], { seq: number }>("SELECT seq FROM sqlite_sequence WHERE name = 'ops'"),
      opsAfter: db.prepare<[number, number, number, number], OpRow>(
        'SELECT op_id, op, object_type, object_id, data, checksum FROM ops WHERE bucket_id = ? AND op_id > ? AND op_id <= ? ORDER BY op_id LIMIT ?',
      ),
      sharedBuckets: db.prepare<[string, string, string, string], Bucket>(`
        SELECT b.* FROM buckets b JOIN notebook_shares s ON b.kind = 'notebook' AND b.target = s.notebook_id
         WHERE s.recipient_id = ? AND s.status = 'accepted' AND s.owner_id IS NOT ?
        UNION
        SELECT b.* FROM buckets b JOIN note_shares s ON b.kind = 'note' AND b.target = s.note_id
         WHERE s.recipient_id = ? AND s.status = 'accepted' AND s.owner_id IS NOT ?`),
      acceptedShares: {
        notebook: db.prepare<[string], { n: number }>(
          "SELECT count(*) AS n FROM notebook_shares WHERE notebook_id = ? AND status = 'accepted' AND recipient_id IS NOT NULL AND recipient_id IS NOT owner_id",
        ),
        note: db.prepare<[string], { n: number }>(
          "SELECT count(*) AS n FROM note_shares WHERE note_id = ? AND status = 'accepted' AND recipient_id IS NOT NULL AND recipient_id IS NOT owner_id",
        ),
      },
      notesOfNotebook: db.prepare<[string], Row>('SELECT * FROM notes WHERE notebook_id = ?'),
      children: Object.fromEntries(
        NOTE_CHILD_TABLES.map((t) => [t, db.prepare<[string], Row>(`SELECT * FROM ${t} WHERE note_id = ?`)]),
      ) as Record<NoteChildTable, import('better-sqlite3').Statement<[string], Row>>,
      byColumn: new Map<string, import('better-sqlite3').Statement<[string], Row>>(),
    };
  }

  // ---- change notification -------------------------------------------------------------

  /** Listeners run once after the current synchronous work (and so after its transaction) ends. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  watchRows(watcher: RowWatcher): () => void {
    this.rowWatchers.add(watcher);
    return () => this.rowWatchers.delete(watcher);
  }

  notify(): void {
    if (this.notifyQueued) return;
    this.notifyQueued = true;
    setImmediate(() => {
      this.notifyQueued = false;
      for (const l of [...this.listeners]) l();
    });
  }

  /**
   * Runs many writes with bucket lookups remembered between them and each bucket's totals
   * written once at the end. For one transaction's worth of work (the caller holds the
   * transaction): the memory ends with it, so a rolled-back bucket is never remembered.
   */
  batch<T>(work: () => T): T {
    if (this.memo) return work();
    this.memo = new Map();
    this.bumps = new Map();
    try {
      const result = work();
      for (const [bucket, b] of this.bumps) this.stmt.bumpBucket.run(b.checksum, b.count, b.last, bucket);
      return result;
    } finally {
      this.memo = undefined;
      this.bumps = undefined;
    }
  }

  private remembered(key: string, look: () => number | undefined): number | undefined {
    if (!this.memo) return look();
    if (this.memo.has(key)) return this.memo.get(key);
    const id = look();
    this.memo.set(key, id);
    return id;
  }

  // ---- rows ----------------------------------------------------------------------------

  get(table: TableName, id: string): Row | undefined {
    let fn = this.getRow.get(table);
    if (!fn) {
      const s = this.db.prepare<[string], Row>(`SELECT * FROM ${table} WHERE id = ?`);
      fn = (rowId) => s.get(rowId);
      this.getRow.set(table, fn);
    }
    return fn(id);
  }

  /** Rows of `table` whose `column` equals `value` (column names come from the table list, never from input). */
  where(table: TableName, column: string, value: string): Row[] {
    const key = `${table}.${column}`;
    let s = this.stmt.byColumn.get(key);
    if (!s) {
      if (!columnsOf(table).includes(column) && column !== 'id') throw new Error(`no column ${key}`);
      s = this.db.prepare<[string], Row>(`SELECT * FROM ${table} WHERE ${column} = ?`);
      this.stmt.byColumn.set(key, s);
    }
    return s.all(value);
  }

  /**
   * Inserts or replaces a whole row; columns not given become null. `known` is the row as it
   * stands, when the caller has just read it.
   */
  upsert(table: TableName, input: Row, known?: KnownRow): Row {
    const row: Row = { id: input.id };
    for (const c of columnsOf(table)) row[c] = input[c] ?? null;
    const old = known ? known.old : this.get(table, row.id);
    this.write(table, row);
    this.logChange(table, old, row, known);
    return row;
  }

  /** Changes some columns of an existing row (`known`: as for upsert). */
  patch(table: TableName, id: string, changes: Record<string, CellValue>, known?: { old: Row | undefined }): Row | undefined {
    const old = known ? known.old : this.get(table, id);
    if (!old) return undefined;
    const row: Row = { ...old };
    for (const [k, v] of Object.entries(changes)) if (k !== 'id') row[k] = v;
    this.write(table, row);
    this.logChange(table, old, row);
    return row;
  }

  /** Deletes a row and what hangs off it; false when it did not exist. */
  remove(table: TableName, id: string): boolean {
    const old = this.get(table, id);
    if (!old) return false;
    if (table === 'notes') {
      for (const t of NOTE_CHILD_TABLES) for (const child of this.stmt.children[t].all(id)) this.remove(t, child.id);
      for (const t of ['shortcuts', 'reminders', 'note_shares'] as const)
        for (const r of this.where(t, 'note_id', id)) this.remove(t, r.id);
    } else if (table === 'notebooks') {
      for (const t of ['shortcuts', 'notebook_shares'] as const)
        for (const r of this.where(t, 'notebook_id', id)) this.remove(t, r.id);
    } else if (table === 'tags') {
      for (const t of ['note_tags', 'shortcuts'] as const) for (const r of this.where(t, 'tag_id', id)) this.remove(t, r.id);
    } else if (table === 'saved_searches') {
      for (const r of this.where('shortcuts', 'saved_search_id', id)) this.remove('shortcuts', r.id);
    }
    const buckets = this.bucketsFor(table, old);
    let del = this.delRow.get(table);
    if (!del) {
      const s = this.db.prepare(`DELETE FROM ${table} WHERE id = ?`);
      del = (rowId) => void s.run(rowId);
      this.delRow.set(table, del);
    }
    del(id);
    for (const b of buckets) this.emit(b, 'REMOVE', table, id, null);
    if (table === 'notebook_shares' || table === 'note_shares') this.refreshShareScope(table, old, undefined);
    if (table === 'attachments') this.onAttachmentRemoved(old);
    for (const w of this.rowWatchers) w(table, old, undefined);
    this.notify();
    return true;
  }

  private write(table: TableName, row: Row): void {
    let put = this.putRow.get(table);
    if (!put) {
      const cols = ['id', ...columnsOf(table)];
      const s = this.db.prepare(
        `INSERT OR REPLACE INTO ${table} (${cols.join(', ')}) VALUES (${cols.map((c) => '@' + c).join(', ')})`,
      );
      put = (r) => void s.run(r);
      this.putRow.set(table, put);
    }
    put(row);
  }

  private logChange(table: TableName, old: Row | undefined, row: Row, known?: KnownRow): void {
    const now = this.bucketsFor(table, row, known?.note);
    const data = rowData(table, row);
    for (const b of now) this.emit(b, 'PUT', table, row.id, data, known?.newId === true);
    if (old) for (const b of this.bucketsFor(table, old)) if (!now.includes(b)) this.emit(b, 'REMOVE', table, row.id, null);
    if (table === 'notes' && old && old.notebook_id !== row.notebook_id) this.moveNoteChildren(old, row);
    if (table === 'notebook_shares' || table === 'note_shares') this.refreshShareScope(table, old, row);
    for (const w of this.rowWatchers) w(table, old, row);
    this.notify();
  }

  /** A note that changes notebook takes its updates, tag links and attachments into the new scope. */
  private moveNoteChildren(oldNote: Row, newNote: Row): void {
    for (const t of NOTE_CHILD_TABLES) {
      for (const child of this.stmt.children[t].all(newNote.id)) {
        const before = this.bucketsFor(t, child, oldNote);
        const after = this.bucketsFor(t, child, newNote);
        const data = rowData(t, child);
        for (const b of after) if (!before.includes(b)) this.emit(b, 'PUT', t, child.id, data);
        for (const b of before) if (!after.includes(b)) this.emit(b, 'REMOVE', t, child.id, null);
      }
    }
  }

  // ---- buckets -------------------------------------------------------------------------

  userBucket(userId: string): Bucket {
    const name = userBucketName(userId);
    let b = this.stmt.bucketByName.get(name);
    if (!b) {
      this.stmt.insertBucket.run(name, 'user', userId);
      b = this.stmt.bucketByName.get(name)!;
    }
    return b;
  }

  private userBucketId(userId: string): number {
    return this.remembered(`user\u0000${userId}`, () => this.userBucket(userId).id)!;
  }

  private scopeBucket(kind: ScopeKind, target: CellValue): number | undefined {
    if (typeof target !== 'string') return undefined;
    return this.remembered(`${kind}\u0000${target}`, () => this.stmt.bucketByTarget.get(kind, target)?.id);
  }

  /** Buckets a row belongs to; `note` stands in for the parent note of a child row. */
  private bucketsFor(table: TableName, row: Row, note?: Row): number[] {
    const out = new Set<number>();
    const owner = row[OWNER_COLUMN[table]];
    if (typeof owner === 'string' && owner !== '') out.add(this.userBucketId(owner));
    if ((table === 'notebook_shares' || table === 'note_shares') && typeof row.recipient_id === 'string')
      out.add(this.userBucketId(row.recipient_id));
    const add = (id: number | undefined) => id !== undefined && out.add(id);
    if (table === 'notebooks') add(this.scopeBucket('notebook', row.id));
    // Everyone with access sees who else has it, so "full" can manage the people too.
    if (table === 'notebook_shares') add(this.scopeBucket('notebook', row.notebook_id));
    if (table === 'note_shares') add(this.scopeBucket('note', row.note_id));
    if (table === 'notes') {
      add(this.scopeBucket('notebook', row.notebook_id));
      add(this.scopeBucket('note', row.id));
    }
    if ((NOTE_CHILD_TABLES as readonly string[]).includes(table)) {
      const parent = note ?? (typeof row.note_id === 'string' ? this.get('notes', row.note_id) : undefined);
      if (parent) {
        add(this.scopeBucket('notebook', parent.notebook_id));
        add(this.scopeBucket('note', parent.id));
      }
    }
    return [...out];
  }

  private emit(bucketId: number, op: 'PUT' | 'REMOVE', type: string, id: string, data: string | null, newId = false): void {
    if (!newId) this.stmt.supersede.run(bucketId, type, id);
    const checksum = crc32(`${op}\u0000${type}\u0000${id}\u0000${data ?? ''}`) >>> 0;
    const opId = Number(this.stmt.insertOp.run(bucketId, op, type, id, data, checksum).lastInsertRowid);
    if (!this.bumps) return void this.stmt.bumpBucket.run(checksum, 1, opId, bucketId);
    const b = this.bumps.get(bucketId) ?? { checksum: 0, count: 0, last: 0 };
    this.bumps.set(bucketId, { checksum: (b.checksum + checksum) % 4294967296, count: b.count + 1, last: opId });
  }

  /** Opens a target's bucket when its first accepted share appears and drops it after the last one goes. */
  private refreshShareScope(table: 'notebook_shares' | 'note_shares', old: Row | undefined, row: Row | undefined): void {
    const kind: ScopeKind = table === 'notebook_shares' ? 'notebook' : 'note';
    const column = SHARE_TABLE[kind].column;
    const targets = new Set<string>();
    for (const r of [old, row]) if (r && typeof r[column] === 'string') targets.add(r[column] as string);
    for (const target of targets) this.syncScope(kind, target);
  }

  private syncScope(kind: ScopeKind, target: string): void {
    this.memo?.delete(`${kind}\u0000${target}`);
    const wanted = this.stmt.acceptedShares[kind].get(target)!.n > 0;
    const bucket = this.stmt.bucketByTarget.get(kind, target);
    if (!wanted && bucket) {
      this.stmt.deleteBucketOps.run(bucket.id);
      this.stmt.deleteBucket.run(bucket.id);
      return;
    }
    if (!wanted || bucket) return;
    // A fresh name per opening, so that a client holding an older opening's ops drops them.
    const id = Number(this.stmt.insertBucket.run(`${kind}:${target}:new`, kind, target).lastInsertRowid);
    this.stmt.renameBucket.run(`${kind}[${JSON.stringify(target)}]#${id}`, id);
    const put = (t: TableName, r: Row) => this.emit(id, 'PUT', t, r.id, rowData(t, r));
    const notes: Row[] = [];
    if (kind === 'notebook') {
      const nb = this.get('notebooks', target);
      if (nb) put('notebooks', nb);
      for (const s of this.where('notebook_shares', 'notebook_id', target)) put('notebook_shares', s);
      notes.push(...this.stmt.notesOfNotebook.all(target));
    } else {
      const n = this.get('notes', target);
      if (n) notes.push(n);
      for (const s of this.where('note_shares', 'note_id', target)) put('note_shares', s);
    }
    for (const n of notes) {
      put('notes', n);
      for (const t of NOTE_CHILD_TABLES) for (const c of this.stmt.children[t].all(n.id)) put(t, c);
    }
  }

  // ---- reading the log -----------------------------------------------------------------

  lastOpId(): number {
    return this.stmt.lastOpId.get()?.seq ?? 0;
  }

  /** The buckets a user's stream carries: their own and those of targets shared with them. */
  subscriptions(userId: string): Bucket[] {
    const own = this.userBucket(userId);
    return [own, ...this.stmt.sharedBuckets.all(userId, userId, userId, userId)];
  }

  opsAfter(bucketId: number, after: number, upTo: number, limit: number): OpRow[] {
    return this.stmt.opsAfter.all(bucketId, after, upTo, limit);
  }
}
