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
/** A job that reports no progress for this long is failed, so that the ones behind it run. */
export const DEFAULT_STALL_MS = 10 * 60 * 1000;

/** Set when the queue gave up on a job; whatever the job still does is then thrown away. */
interface JobControl {
  abandoned: boolean;
}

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
  /** The importer of each kind (tests put a stuck one in). */
  readonly importers: Record<ImportKind, (job: ImportJob) => Promise<void>> = { ...IMPORTERS };
  private timer: NodeJS.Timeout | undefined;
  /** Ends the running job's wait when the service stops. */
  private interrupt: (() => void) | null = null;

  constructor(
    private readonly app: App,
    readonly nowMs: () => number = Date.now,
    readonly stallMs = DEFAULT_STALL_MS,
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

  /**
   * Stops without waiting for a long job: it is left "running", to be run again from the start by
   * the next start-up (see recover), and whatever it still does meanwhile is thrown away.
   */
  async close(): Promise<void> {
    clearInterval(this.timer);
    this.interrupt?.();
    await this.queue.stop();
  }

  /**
   * A job found "running" was cut off by a stop. It runs again from the start: an import first
   * takes back the rows it had written, an export writes its file anew. A job cut off
   * MAX_ATTEMPTS times (one that takes the process down, say) fails instead of looping.
   */
  recover(): void {
    // Pieces of files that jobs were writing when the process ended.
    for (const name of fs.readdirSync(this.app.blobsDir)) if (name.startsWith('.import-')) fs.rmSync(path.join(this.app.blobsDir, name), { force: true });
    for (const name of fs.readdirSync(this.uploads.dir)) if (name.includes('.part-')) fs.rmSync(path.join(this.uploads.dir, name), { force: true });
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
    const control: JobControl = { abandoned: false };
    let beat = Date.now();
    const progress = (p: number) => {
      if (control.abandoned) throw new TransferError('stalled');
      beat = Date.now();
      this.records.progress(row.id, p);
    };
    const work = row.kind.startsWith('import_') ? this.runImport(row, scope, progress, control) : this.runExport(row, scope, progress, control);
    let watchdog: NodeJS.Timeout | undefined;
    const stalled = new Promise<'stalled'>((resolve) => {
      watchdog = setInterval(() => {
        if (Date.now() - beat > this.stallMs) resolve('stalled');
      }, Math.max(10, Math.min(30_000, this.stallMs / 4)));
    });
    const stopping = new Promise<'stopping'>((resolve) => {
      this.interrupt = () => resolve('stopping');
    });
    const outcome = await Promise.race([work.then(() => 'finished' as const), stalled, stopping]);
    clearInterval(watchdog);
    this.interrupt = null;
    if (outcome === 'stopping') {
      control.abandoned = true;
      // Its rows stay until the next start takes them back, as after a crash.
      return;
    }
    if (outcome === 'stalled') {
      control.abandoned = true;
      console.error(`[transfers] ${row.kind} ${row.id} made no progress for ${this.stallMs} ms; failed`);
      if (row.kind.startsWith('import_')) undoTransferRows(this.app, row.id);
      this.removeOutput(row);
      this.records.fail(row.id, null);
      if (row.input_key) this.uploads.remove(row.input_key);
    }
  }

  private async runImport(row: TransferRow, scope: TransferScope, progress: (p: number) => void, control: JobControl): Promise<void> {
    const writer = new ImportWriter(this.app, row.id, row.user_id, () => control.abandoned);
    try {
      const importer = this.importers[row.kind as ImportKind];
      if (!importer) throw new TransferError('unsupported_format');
      const upload = row.input_key ? this.uploads.take(row.user_id, row.input_key) : undefined;
      if (!upload) throw new TransferError('file_missing');
      if (row.kind !== 'import_enex') writer.useNotebook(scope.notebook_id);
      await importer({
        app: this.app, writer, file: upload.file, size: fs.statSync(upload.file).size,
        fileName: row.file_name ?? upload.fileName, lang: row.lang, progress,
      });
      if (control.abandoned) return;
      this.records.finish(row.id, writer.stats(), null, null);
      forgetTransferRows(this.app, row.id);
      void writer.extractAll().catch(() => {});
    } catch (err) {
      if (control.abandoned) return;
      undoTransferRows(this.app, row.id);
      this.failed(row, err);
    }
    if (row.input_key) this.uploads.remove(row.input_key);
  }

  private async runExport(row: TransferRow, scope: TransferScope, progress: (p: number) => void, control: JobControl): Promise<void> {
    const part = path.join(this.exportsDir, `${row.id}.part`);
    try {
      const exporter = EXPORTERS[row.kind as ExportKind];
      if (!exporter) throw new TransferError('unsupported_export');
      const result = await exporter.run({ app: this.app, userId: row.user_id, scope, file: part, progress });
      if (control.abandoned) throw new TransferError('stalled');
      const file = path.join(this.exportsDir, `${row.id}${exporter.ext}`);
      fs.renameSync(part, file);
      this.app.db.prepare('UPDATE transfers SET file_name = ? WHERE id = ?').run(result.fileName, row.id);
      this.records.finish(row.id, { notes: result.notes }, file, new Date(this.nowMs() + EXPORT_KEEP_MS).toISOString());
    } catch (err) {
      fs.rmSync(part, { force: true });
      if (!control.abandoned) this.failed(row, err);
    }
  }

  private failed(row: TransferRow, err: unknown): void {
    if (!(err instanceof TransferError)) console.error(`[transfers] ${row.kind} ${row.id} failed:`, err);
    this.records.fail(row.id, err instanceof TransferError ? err.code : null);
  }
}
