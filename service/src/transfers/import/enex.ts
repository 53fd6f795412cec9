// ENEX: an export of notes as one XML file of any size, read as a stream. Each <note> becomes a
// note of a new notebook named after the file; its resources are decoded to disk as they arrive
// and become attachments. The parser expands no entities other than XML's own, so a file that
// defines its own (a "billion laughs") only gets the notes that use them skipped.
// The parse and the notes' conversion run on worker threads when the machine has cores to spare
// (see enexPipeline); this thread writes the notes, in file order.
import fs from 'node:fs';
import { TransferError } from '../records.js';
import { startPipeline, type Pipeline } from './enexPipeline.js';
import { baseTitle, breathe, type ImportJob } from './job.js';

export { enmlDoc } from './enml.js';
export { enexTime } from './enexParse.js';

/**
 * Notes are written in transactions of about this much work each: every commit costs a write of
 * the pages it touched, while the event loop serves nobody during one.
 */
const COMMIT_BUDGET_MS = 50;
/** Wait for this many notes, so that a commit carries enough of them to be worth it. */
const NOTES_PER_COMMIT = 64;
/** ...or this long, so that notes with large files still arrive and progress shows. */
const MAX_WAIT_MS = 1000;

export async function importEnex(job: ImportJob): Promise<void> {
  const { writer } = job;
  writer.useNewNotebook(baseTitle(job.fileName));
  const pipe = startPipeline({ file: job.file, blobsDir: job.app.blobsDir, fileName: job.fileName, lang: job.lang }, job.app.config.importThreads);
  // Files of notes left out; removed at the end, when no note still to come can need them.
  const forget: string[] = [];
  let reported = -1;
  try {
    for (;;) {
      await pipe.next(NOTES_PER_COMMIT, MAX_WAIT_MS);
      if (pipe.failure) throw pipe.failure;
      writer.ensureLive();
      await writeReady(job, pipe, forget);
      // Progress only when the file moves: a stage that hangs must look stalled.
      if (pipe.read !== reported) {
        reported = pipe.read;
        job.progress((pipe.read / Math.max(1, job.size)) * 100);
      }
      if (pipe.ended && pipe.ready.length === 0) break;
    }
  } finally {
    await pipe.close();
    forgetBlobs(job, forget);
  }
  if (!pipe.sawRoot) throw new TransferError('unsupported_format');
}

/** Writes the ready notes, in order, a transaction's budget at a time. */
async function writeReady(job: ImportJob, pipe: Pipeline, forget: string[]): Promise<void> {
  const { ready } = pipe;
  while (ready.length > 0) {
    const started = performance.now();
    let count = 0;
    let chars = 0;
    job.writer.group(() => {
      do {
        const o = ready[count++]!;
        chars += o.chars;
        for (const s of o.skips) job.writer.skip(s.title, s.reason);
        if (o.note) job.writer.addNote(o.note);
        forget.push(...o.forget);
      } while (count < ready.length && performance.now() - started < COMMIT_BUDGET_MS);
    });
    ready.splice(0, count);
    pipe.release(count, chars);
    await breathe();
  }
}

function forgetBlobs(job: ImportJob, forget: readonly string[]): void {
  try {
    for (const sha256 of new Set(forget))
      if (job.app.store.where('attachments', 'sha256', sha256).length === 0) fs.rmSync(`${job.app.blobsDir}/${sha256}`, { force: true });
  } catch {
    // The service closed under an abandoned job: its files are swept with it.
  }
}
