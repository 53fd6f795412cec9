// Transfer records: one row per import or export, read by the page as it polls.
import type { Db } from '../db.js';
import { nowIso } from '../http.js';
import type { Lang } from '../i18n.js';
import { uuid } from '../secrets.js';

export const IMPORT_KINDS = ['import_enex', 'import_markdown', 'import_html', 'import_txt', 'import_docx'] as const;
export const EXPORT_KINDS = ['export_markdown', 'export_html', 'export_enex', 'export_pdf', 'export_account'] as const;
export type ImportKind = (typeof IMPORT_KINDS)[number];
export type ExportKind = (typeof EXPORT_KINDS)[number];
export type TransferKind = ImportKind | ExportKind;
export type TransferStatus = 'queued' | 'running' | 'done' | 'failed' | 'expired';

export const isImportKind = (k: string): k is ImportKind => (IMPORT_KINDS as readonly string[]).includes(k);
export const isExportKind = (k: string): k is ExportKind => (EXPORT_KINDS as readonly string[]).includes(k);

export interface TransferScope {
  file_name?: string;
  notebook_id?: string;
  note_ids?: string[];
}

export interface SkippedItem {
  title: string;
  reason: string;
}

export interface TransferStats {
  notes?: number;
  noteId?: string | null;
  notebookId?: string | null;
  skipped?: SkippedItem[];
  [key: string]: unknown;
}

export interface TransferRow {
  id: string;
  user_id: string;
  kind: TransferKind;
  status: TransferStatus;
  progress: number;
  file_name: string | null;
  scope: string;
  input_key: string | null;
  lang: Lang;
  stats: string;
  error: string | null;
  output_file: string | null;
  attempts: number;
  created_at: string;
  finished_at: string | null;
  expires_at: string | null;
}

/** A failure of a job that the page shows by its code. */
export class TransferError extends Error {
  constructor(readonly code: string) {
    super(code);
  }
}

export function downloadUrl(id: string): string {
  // Under /files/ so that the desktop shell allows it the time a large file takes.
  return `/files/transfers/${encodeURIComponent(id)}/download`;
}

/** The record as the page reads it. */
export function transferJson(row: TransferRow): Record<string, unknown> {
  return {
    id: row.id,
    kind: row.kind,
    status: row.status,
    progress: row.progress,
    file_name: row.file_name,
    stats: JSON.parse(row.stats) as TransferStats,
    error: row.error,
    created_at: row.created_at,
    expires_at: row.expires_at,
    download_url: row.status === 'done' && row.output_file !== null ? downloadUrl(row.id) : null,
  };
}

export class TransferRecords {
  private readonly byId;
  private readonly ofUser;

  constructor(readonly db: Db) {
    this.byId = db.prepare<[string], TransferRow>('SELECT * FROM transfers WHERE id = ?');
    this.ofUser = db.prepare<[string], TransferRow>(
      'SELECT * FROM transfers WHERE user_id = ? ORDER BY created_at DESC, rowid DESC LIMIT 200',
    );
  }

  create(input: {
    userId: string;
    kind: TransferKind;
    fileName: string | null;
    scope: TransferScope;
    inputKey: string | null;
    lang: Lang;
  }): TransferRow {
    const id = uuid();
    this.db
      .prepare(
        "INSERT INTO transfers (id, user_id, kind, status, file_name, scope, input_key, lang, created_at) VALUES (?, ?, ?, 'queued', ?, ?, ?, ?, ?)",
      )
      .run(id, input.userId, input.kind, input.fileName, JSON.stringify(input.scope), input.inputKey, input.lang, nowIso());
    return this.byId.get(id)!;
  }

  get(id: string): TransferRow | undefined {
    return this.byId.get(id);
  }

  /** The user's transfers, newest first. */
  list(userId: string): TransferRow[] {
    return this.ofUser.all(userId);
  }

  /** Ids in the order they were asked for. */
  withStatus(status: TransferStatus): TransferRow[] {
    return this.db
      .prepare<[string], TransferRow>('SELECT * FROM transfers WHERE status = ? ORDER BY created_at, rowid')
      .all(status);
  }

  start(id: string): void {
    this.db.prepare("UPDATE transfers SET status = 'running', progress = 0, attempts = attempts + 1 WHERE id = ?").run(id);
  }

  requeue(id: string): void {
    this.db.prepare("UPDATE transfers SET status = 'queued', progress = 0 WHERE id = ?").run(id);
  }

  progress(id: string, percent: number): void {
    const p = Math.max(0, Math.min(99, Math.floor(percent)));
    this.db.prepare('UPDATE transfers SET progress = ? WHERE id = ? AND progress <> ?').run(p, id, p);
  }

  finish(id: string, stats: TransferStats, outputFile: string | null, expiresAt: string | null): void {
    this.db
      .prepare(
        "UPDATE transfers SET status = 'done', progress = 100, stats = ?, output_file = ?, finished_at = ?, expires_at = ? WHERE id = ?",
      )
      .run(JSON.stringify(stats), outputFile, nowIso(), expiresAt, id);
  }

  fail(id: string, code: string | null, stats: TransferStats = {}): void {
    this.db
      .prepare("UPDATE transfers SET status = 'failed', error = ?, stats = ?, finished_at = ? WHERE id = ?")
      .run(code, JSON.stringify(stats), nowIso(), id);
  }

  expire(id: string): void {
    this.db.prepare("UPDATE transfers SET status = 'expired', output_file = NULL WHERE id = ?").run(id);
  }

  /** Finished exports whose time ran out by `nowIso`. */
  due(now: string): TransferRow[] {
    return this.db
      .prepare<[string], TransferRow>(
        "SELECT * FROM transfers WHERE status = 'done' AND expires_at IS NOT NULL AND expires_at <= ?",
      )
      .all(now);
  }
}
