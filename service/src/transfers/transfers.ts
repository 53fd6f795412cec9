// The transfer service: records, uploads, the queue and what each job does.
import fs from 'node:fs';
import path from 'node:path';
import type { App } from '../app.js';
import { exportAccount } from './export/account.js';
import { exportEnex } from './export/enex.js';
import { exportHtml } from './export/html.js';
import type { ExportJob, ExportResult } from './export/job.js';
import { exportMarkdown } from './export/markdown.js';
import { importDocx } from './import/docx.js';
import { importEnex } from './import/enex.js';
import { importHtml } from './import/html.js';
import type { ImportJob } from './import/job.js';
import { importMarkdown } from './import/markdown.js';
import { importText } from './import/text.js';
import { TransferError, TransferRecords, type ExportKind, type ImportKind, type TransferRow, type TransferScope } from './records.js';
import { TransferQueue } from './queue.js';
import { openTransferSchema } from './schema.js';
import { UploadStore } from './uploads.js';
import { forgetTransferRows, ImportWriter, undoTransferRows } from './writer.js';

/** Finished exports are kept this long. */
export const EXPORT_KEEP_MS = 7 * 24 * 3600 * 1000;
const SWEEP_EVERY_MS = 3600 * 1000;
/** A job interrupted by this many restarts is not tried again. */
const MAX_ATTEMPTS = 3;

const IMPORTERS: Record<ImportKind, (job: ImportJob) => Promise<void>> = {
  import_enex: importEnex,
  import_markdown: importMarkdown,
  import_html: importHtml,
  import_txt: importText,
  import_docx: importDocx,
};

const EXPORTERS: Partial<Record<ExportKind, { ext: string; run: (job: ExportJob) => Promise<ExportResult> }>> = {
  export_markdown: { ext: '.zip', run: exportMarkdown },
  export_html: { ext: '.zip', run: exportHtml },
  export_enex: { ext: '.enex', run: exportEnex },
  export_account: { ext: '.zip', run: exportAccount },
};

export function exportSupported(kind: ExportKind): boolean {
  return EXPORTERS[kind] !== undefined;
}

export class Transfers {
  readonly records: TransferRecords;
  readonly uploads: UploadStore;
  readonly queue: TransferQueue;
  readonly exportsDir: string;
  private timer: NodeJS.Timeout | undefined;

  constructor(
    private readonly app: App,
    readonly nowMs: () => number = Date.now,
  ) {
    openTransferSchema(app.db);
    const root = path.join(app.config.dataDir, 'transfers');
    this.records = new TransferRecords(app.db);
    this.uploads = new UploadStore(app.db, path.join(root, 'uploads'), nowMs);
    this.exportsDir = path.join(root, 'exports');
    fs.mkdirSync(this.exportsDir, { recursive: true, mode: 0o700 });
    this.queue = new TransferQueue(this.records, (row) => this.run(row));
  }

  /** At start-up: recover jobs cut off by the last stop, sweep, and run what is queued. */
  start(): void {
    this.recover();
    this.sweep();
    this.timer = setInterval(() => this.sweep(), SWEEP_EVERY_MS);
    this.timer.unref();
    this.queue.kick();
  }

  async close(): Promise<void> {
    clearInterval(this.timer);
    await this.queue.stop();
  }

  /**
   * A job found "running" was cut off by a stop. It runs again from the start: an import first
   * takes back the rows it had written, an export writes its file anew. A job cut off
   * MAX_ATTEMPTS times (one that takes the process down, say) fails instead of looping.
   */
  recover(): void {
    for (const row of this.records.withStatus('running')) {
      if (row.kind.startsWith('import_')) undoTransferRows(this.app, row.id);
      else this.removeOutput(row);
      if (row.attempts >= MAX_ATTEMPTS) {
        this.records.fail(row.id, null);
        if (row.input_key) this.uploads.remove(row.input_key);
      } else {
        this.records.requeue(row.id);
      }
    }
  }

  /** Deletes exports past their time and upload grants never used. */
  sweep(): void {
    const now = new Date(this.nowMs()).toISOString();
    for (const row of this.records.due(now)) {
      this.removeOutput(row);
      this.records.expire(row.id);
    }
    this.uploads.sweep();
  }

  /** An account being deleted: its transfers, their files and its uploads go with it. */
  forgetUser(userId: string): void {
    const rows = this.app.db.prepare<[string], TransferRow>('SELECT * FROM transfers WHERE user_id = ?').all(userId);
    for (const row of rows) this.removeOutput(row);
    const keys = this.app.db.prepare<[string], { input_key: string }>('SELECT input_key FROM transfer_uploads WHERE user_id = ?').all(userId);
    for (const { input_key } of keys) this.uploads.remove(input_key);
    this.app.db.prepare('DELETE FROM transfers WHERE user_id = ?').run(userId);
  }

  private removeOutput(row: TransferRow): void {
    if (row.output_file) fs.rmSync(row.output_file, { force: true });
    fs.rmSync(path.join(this.exportsDir, `${row.id}.part`), { force: true });
  }

  private async run(row: TransferRow): Promise<void> {
    this.records.start(row.id);
    const scope = JSON.parse(row.scope) as TransferScope;
    const progress = (p: number) => this.records.progress(row.id, p);
    if (row.kind.startsWith('import_')) await this.runImport(row, scope, progress);
    else await this.runExport(row, scope, progress);
  }

  private async runImport(row: TransferRow, scope: TransferScope, progress: (p: number) => void): Promise<void> {
    const writer = new ImportWriter(this.app, row.id, row.user_id);
    try {
      const importer = IMPORTERS[row.kind as ImportKind];
      if (!importer) throw new TransferError('unsupported_format');
      const upload = row.input_key ? this.uploads.take(row.user_id, row.input_key) : undefined;
      if (!upload) throw new TransferError('file_missing');
      if (row.kind !== 'import_enex') writer.useNotebook(scope.notebook_id);
      await importer({
        app: this.app, writer, file: upload.file, size: fs.statSync(upload.file).size,
        fileName: row.file_name ?? upload.fileName, lang: row.lang, progress,
      });
      this.records.finish(row.id, writer.stats(), null, null);
      forgetTransferRows(this.app, row.id);
      void writer.extractAll().catch(() => {});
    } catch (err) {
      undoTransferRows(this.app, row.id);
      this.failed(row, err);
    }
    if (row.input_key) this.uploads.remove(row.input_key);
  }

  private async runExport(row: TransferRow, scope: TransferScope, progress: (p: number) => void): Promise<void> {
    const part = path.join(this.exportsDir, `${row.id}.part`);
    try {
      const exporter = EXPORTERS[row.kind as ExportKind];
      if (!exporter) throw new TransferError('unsupported_export');
      const result = await exporter.run({ app: this.app, userId: row.user_id, scope, file: part, progress });
      const file = path.join(this.exportsDir, `${row.id}${exporter.ext}`);
      fs.renameSync(part, file);
      this.app.db.prepare('UPDATE transfers SET file_name = ? WHERE id = ?').run(result.fileName, row.id);
      this.records.finish(row.id, { notes: result.notes }, file, new Date(this.nowMs() + EXPORT_KEEP_MS).toISOString());
    } catch (err) {
      fs.rmSync(part, { force: true });
      this.failed(row, err);
    }
  }

  private failed(row: TransferRow, err: unknown): void {
    if (!(err instanceof TransferError)) console.error(`[transfers] ${row.kind} ${row.id} failed:`, err);
    this.records.fail(row.id, err instanceof TransferError ? err.code : null);
  }
}
