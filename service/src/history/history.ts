// Versions of notes: snapshots of a note's document, taken when its text changes but at most
// once per interval per note; and the marks of what each person saw in the changes view.
import { randomUUID } from 'node:crypto';
import type { DocJson } from '@fernquill/document';
import type { Db } from '../db.js';
import { nowIso } from '../http.js';
import type { Row, TableName } from '../tables.js';
import type { DataStore } from '../sync/store.js';
import { documentAt, Replay, type UpdateRow } from './replay.js';
import { openHistorySchema } from './schema.js';

export interface VersionRow {
  id: string;
  note_id: string;
  title: string;
  content_json: string;
  content_bytes: number;
  created_at: string;
  created_by: string | null;
  edited_by: string;
  upto: number;
}

export interface MarkRow {
  id: string;
  note_id: string;
  title: string;
  content_json: string;
  created_at: string;
  upto: number;
}

export interface SeenRow {
  mark_id: string;
  previous_id: string | null;
}

export interface Step {
  content: unknown;
  title: string;
  createdBy: string | null;
  createdAt: string | null;
}

/** Steps beyond this many are folded into the first one kept. */
export const MAX_STEPS = 1000;

export class NoteHistory {
  private readonly stmt;
  private readonly dirty = new Set<string>();
  private readonly timers = new Map<string, NodeJS.Timeout>();
  private flushQueued = false;
  private closed = false;
  private readonly unwatch: () => void;

  constructor(
    private readonly db: Db,
    private readonly store: DataStore,
    /** Shortest time between two snapshots of one note; 0 takes one at every change. */
    private readonly intervalMs: number,
    private readonly now: () => number = Date.now,
  ) {
    openHistorySchema(db);
    this.stmt = {
      updates: db.prepare<[string], UpdateRow>(
        'SELECT rowid AS seq, update_b64, created_by, created_at FROM note_updates WHERE note_id = ? ORDER BY rowid',
      ),
      lastSeq: db.prepare<[string], { seq: number | null }>('SELECT max(rowid) AS seq FROM note_updates WHERE note_id = ?'),
      latest: db.prepare<[string], VersionRow>('SELECT * FROM note_versions WHERE note_id = ? ORDER BY upto DESC, created_at DESC LIMIT 1'),
      insertVersion: db.prepare(
        `INSERT INTO note_versions (id, note_id, title, content_json, content_bytes, created_at, created_by, edited_by, upto)
         VALUES (@id, @note_id, @title, @content_json, @content_bytes, @created_at, @created_by, @edited_by, @upto)`,
      ),
      absorb: db.prepare('UPDATE note_versions SET upto = ? WHERE id = ?'),
      list: db.prepare<[string], Omit<VersionRow, 'content_json' | 'upto'>>(
        `SELECT id, note_id, title, content_bytes, created_at, created_by, edited_by FROM note_versions
          WHERE note_id = ? ORDER BY created_at DESC, upto DESC`,
      ),
      version: db.prepare<[string, string], VersionRow>('SELECT * FROM note_versions WHERE note_id = ? AND id = ?'),
      titleAt: db.prepare<[string, number], { title: string }>(
        'SELECT title FROM note_titles WHERE note_id = ? AND upto <= ? ORDER BY upto DESC, rowid DESC LIMIT 1',
      ),
      logTitle: db.prepare('INSERT INTO note_titles (note_id, upto, title, changed_at) VALUES (?, ?, ?, ?)'),
      markAt: db.prepare<[string, number], MarkRow>('SELECT * FROM note_marks WHERE note_id = ? AND upto = ?'),
      mark: db.prepare<[string, string], MarkRow>('SELECT * FROM note_marks WHERE note_id = ? AND id = ?'),
      insertMark: db.prepare(
        'INSERT INTO note_marks (id, note_id, title, content_json, created_at, upto) VALUES (@id, @note_id, @title, @content_json, @created_at, @upto)',
      ),
      pruneMarks: db.prepare(
        `DELETE FROM note_marks WHERE note_id = ? AND created_at < ?
           AND id NOT IN (SELECT mark_id FROM note_seen WHERE note_id = ?)
           AND id NOT IN (SELECT previous_id FROM note_seen WHERE note_id = ? AND previous_id IS NOT NULL)`,
      ),
      seen: db.prepare<[string, string], SeenRow>('SELECT mark_id, previous_id FROM note_seen WHERE user_id = ? AND note_id = ?'),
      setSeen: db.prepare(
        `INSERT INTO note_seen (user_id, note_id, mark_id, previous_id, seen_at) VALUES (?, ?, ?, ?, ?)
         ON CONFLICT (user_id, note_id) DO UPDATE SET mark_id = excluded.mark_id, previous_id = excluded.previous_id, seen_at = excluded.seen_at`,
      ),
      forgetNote: ['note_versions', 'note_marks', 'note_seen', 'note_titles'].map((t) => db.prepare(`DELETE FROM ${t} WHERE note_id = ?`)),
      forgetUser: db.prepare('DELETE FROM note_seen WHERE user_id = ?'),
    };
    this.unwatch = store.watchRows((table, old, row) => this.onRow(table, old, row));
  }

  close(): void {
    this.closed = true;
    this.unwatch();
    for (const t of this.timers.values()) clearTimeout(t);
    this.timers.clear();
  }

  // ---- snapshots ------------------------------------------------------------------------

  /** Runs inside the writing transaction: only bookkeeping here, the documents are read after it. */
  private onRow(table: TableName, old: Row | undefined, row: Row | undefined): void {
    if (table === 'notes' && !row && old) {
      for (const s of this.stmt.forgetNote) s.run(old.id);
      return;
    }
    if (table === 'notes' && row && (!old || old.title !== row.title)) {
      this.stmt.logTitle.run(row.id, this.lastSeq(row.id), typeof row.title === 'string' ? row.title : '', nowIso());
      return;
    }
    if (table === 'note_updates' && row && !old && typeof row.note_id === 'string') {
      this.dirty.add(row.note_id);
      if (!this.flushQueued) {
        this.flushQueued = true;
        setImmediate(() => this.flush());
      }
    }
  }

  private flush(): void {
    this.flushQueued = false;
    const notes = [...this.dirty];
    this.dirty.clear();
    if (this.closed || notes.length === 0) return;
    // One commit for all of them: a batch of new notes (an import) would otherwise wait for the
    // disk once per note.
    this.db.transaction(() => {
      for (const id of notes) {
        try {
          this.snapshotIfDue(id);
        } catch (err) {
          console.error(`[history] note ${id}: snapshot failed:`, err);
        }
      }
    })();
  }

  /**
   * The first version of a note just written whole (an import), inside the writing transaction:
   * its document is known, so nothing is replayed and no later commit is needed for it.
   * `content` is the document as its stored update reads back.
   */
  snapshotNew(noteId: string, title: string, content: DocJson | string, createdBy: string): void {
    if (this.closed) return;
    this.dirty.delete(noteId);
    // Importers may hand the JSON text ready made (from another thread).
    const json = typeof content === 'string' ? content : JSON.stringify(content);
    this.stmt.insertVersion.run({
      id: randomUUID(),
      note_id: noteId,
      title,
      content_json: json,
      content_bytes: Buffer.byteLength(json),
      created_at: new Date(this.now()).toISOString(),
      created_by: createdBy,
      edited_by: JSON.stringify([createdBy]),
      upto: this.lastSeq(noteId),
    } satisfies VersionRow);
  }

  private lastSeq(noteId: string): number {
    return this.stmt.lastSeq.get(noteId)?.seq ?? 0;
  }

  /** Takes a snapshot when the note's text changed and the interval has passed; else plans one. */
  snapshotIfDue(noteId: string): VersionRow | null {
    if (this.closed) return null;
    const latest = this.stmt.latest.get(noteId) ?? null;
    const upto = this.lastSeq(noteId);
    if (upto === 0 || (latest && latest.upto >= upto)) return null;
    if (latest) {
      const due = Date.parse(latest.created_at) + this.intervalMs;
      if (this.now() < due) {
        this.planSnapshot(noteId, due - this.now());
        return null;
      }
    }
    const note = this.store.get('notes', noteId);
    if (!note) return null;
    const rows = this.stmt.updates.all(noteId);
    let content: string;
    try {
      content = JSON.stringify(documentAt(rows));
    } catch (err) {
      console.error(`[history] note ${noteId}: the document could not be read:`, err);
      return null;
    }
    if (latest && latest.content_json === content) {
      // Updates that leave the text as it was make no version.
      this.stmt.absorb.run(upto, latest.id);
      return null;
    }
    const since = latest?.upto ?? 0;
    const editors = [...new Set(rows.filter((r) => r.seq > since && r.created_by).map((r) => r.created_by!))];
    const version: VersionRow = {
      id: randomUUID(),
      note_id: noteId,
      title: typeof note.title === 'string' ? note.title : '',
      content_json: content,
      content_bytes: Buffer.byteLength(content),
      created_at: new Date(this.now()).toISOString(),
      created_by: rows[rows.length - 1]?.created_by ?? null,
      edited_by: JSON.stringify(editors),
      upto,
    };
    this.stmt.insertVersion.run(version);
    return version;
  }

  private planSnapshot(noteId: string, delayMs: number): void {
    if (this.timers.has(noteId)) return;
    const timer = setTimeout(() => {
      this.timers.delete(noteId);
      try {
        this.snapshotIfDue(noteId);
      } catch (err) {
        console.error(`[history] note ${noteId}: snapshot failed:`, err);
      }
    }, delayMs);
    timer.unref();
    this.timers.set(noteId, timer);
  }

  versions(noteId: string): Omit<VersionRow, 'content_json' | 'upto'>[] {
    return this.stmt.list.all(noteId);
  }

  version(noteId: string, versionId: string): VersionRow | undefined {
    return this.stmt.version.get(noteId, versionId);
  }

  // ---- marks and steps for the changes view --------------------------------------------

  /** The note's current state as a mark that a person can later say they saw. */
  currentMark(noteId: string, title: string): MarkRow {
    const rows = this.stmt.updates.all(noteId);
    const upto = rows[rows.length - 1]?.seq ?? 0;
    const existing = this.stmt.markAt.get(noteId, upto);
    if (existing) return existing;
    const mark: MarkRow = {
      id: randomUUID(),
      note_id: noteId,
      title,
      content_json: JSON.stringify(documentAt(rows)),
      created_at: new Date(this.now()).toISOString(),
      upto,
    };
    this.db.transaction(() => {
      // Marks nobody refers to are kept a day, long enough for a view still open to report them seen.
      const dayAgo = new Date(this.now() - 86_400_000).toISOString();
      this.stmt.pruneMarks.run(noteId, dayAgo, noteId, noteId);
      this.stmt.insertMark.run(mark);
    })();
    return mark;
  }

  mark(noteId: string, markId: string): MarkRow | undefined {
    return this.stmt.mark.get(noteId, markId);
  }

  seen(userId: string, noteId: string): SeenRow | undefined {
    return this.stmt.seen.get(userId, noteId);
  }

  setSeen(userId: string, noteId: string, markId: string): void {
    const before = this.seen(userId, noteId);
    if (before?.mark_id === markId) return;
    this.stmt.setSeen.run(userId, noteId, markId, before?.mark_id ?? null, nowIso());
  }

  forgetUser(userId: string): void {
    this.stmt.forgetUser.run(userId);
  }

  /** Whether anyone but `userId` changed the note after `upto`. */
  changedByOthers(noteId: string, userId: string, upto: number): boolean {
    return this.stmt.updates.all(noteId).some((r) => r.seq > upto && r.created_by !== userId);
  }

  /**
   * The states after each run of updates by one person since `upto`, oldest first; a title
   * is the one the note had at that point (the current one for the last step).
   */
  steps(noteId: string, upto: number, currentTitle: string): Step[] {
    const rows = this.stmt.updates.all(noteId);
    const runs: UpdateRow[][] = [];
    for (const row of rows) {
      if (row.seq <= upto) continue;
      const last = runs[runs.length - 1];
      if (last && last[0]!.created_by === row.created_by) last.push(row);
      else runs.push([row]);
    }
    const start = Math.max(0, runs.length - MAX_STEPS);
    const replay = new Replay();
    try {
      replay.apply(rows.filter((r) => r.seq <= upto));
      for (const run of runs.slice(0, start)) replay.apply(run);
      return runs.slice(start).map((run, i, kept) => {
        replay.apply(run);
        const end = run[run.length - 1]!;
        const title = i === kept.length - 1 ? currentTitle : (this.stmt.titleAt.get(noteId, end.seq)?.title ?? currentTitle);
        return { content: replay.json(), title, createdBy: end.created_by, createdAt: end.created_at };
      });
    } finally {
      replay.destroy();
    }
  }
}
