// The uploads running on this page, as the sync panel shows them. Progress is published only
// when the whole percentage moves, so a large file does not repaint the panel per chunk.
import { getLanguage } from '../i18n/language';
import { translate } from '../i18n/texts';
import type { QueueError, QueueFile } from '../data/snapshot';
import { reasonText } from '../data/syncState';
import type { UploadJournal } from './uploadJournal';

export interface UploadsView {
  files: QueueFile[];
  lastError: QueueError | null;
}

export interface TrackedUpload {
  readonly key: string;
  progress(percent: number): void;
  waiting(waits: boolean): void;
  done(): void;
  /** A refusal that is the user's to fix (the note limit): gone without a queue error. */
  dropped(): void;
  failed(error: unknown): void;
}

export interface UploadTracker {
  start(entry: { key: string; noteId: string; fileName: string; sizeBytes: number; retry?: (() => void) | undefined }): TrackedUpload;
  /** Whether the upload under this key runs (or failed) on this page. */
  state(key: string): QueueFile['state'] | null;
  /** Clears the last error and restarts every failed upload that can be retried. */
  retryFailed(): void;
  /** The card of a failed upload left its note: nothing is left to retry. */
  forget(key: string): void;
  subscribe(listener: () => void): () => void;
  view(): UploadsView;
}

interface Entry {
  file: QueueFile;
  retry: (() => void) | undefined;
}

export function createUploadTracker(
  options: { publish?(view: UploadsView): void; now?(): Date; journal?: UploadJournal } = {},
): UploadTracker {
  const entries = new Map<string, Entry>();
  const listeners = new Set<() => void>();
  const now = options.now ?? (() => new Date());
  const journal = options.journal;
  let lastError: QueueError | null = null;
  let current: UploadsView = { files: [], lastError: null };

  // Uploads the last run began and never ended were cut off with it: failed, and without their
  // bytes, so only choosing the file again on its card can retry them.
  const cutOff = journal?.list() ?? [];
  for (const e of cutOff) {
    entries.set(e.key, { file: { key: e.key, noteId: e.noteId, fileName: e.fileName, sizeBytes: e.sizeBytes, percent: 0, state: 'failed' }, retry: undefined });
  }
  const last = cutOff.at(-1);
  if (last) {
    const lang = getLanguage();
    lastError = {
      message: translate(lang, 'files.uploadFailedFor', { name: last.fileName }),
      reason: translate(lang, 'files.cutOff'),
      at: now(),
      retryable: false,
    };
    publish();
  }

  function publish(): void {
    current = { files: [...entries.values()].map((e) => e.file), lastError };
    options.publish?.(current);
    for (const listener of listeners) listener();
  }

  // The notice of uploads cut off with an earlier page goes with the last of them.
  function dropCutOffNotice(): void {
    if (lastError && !lastError.retryable && ![...entries.values()].some((e) => e.file.state === 'failed')) lastError = null;
  }

  function update(key: string, patch: Partial<QueueFile>): void {
    const entry = entries.get(key);
    if (!entry) return;
    entry.file = { ...entry.file, ...patch };
    publish();
  }

  return {
    start({ key, noteId, fileName, sizeBytes, retry }) {
      entries.set(key, { file: { key, noteId, fileName, sizeBytes, percent: 0, state: 'uploading' }, retry });
      dropCutOffNotice();
      // Only uploads whose card stays in the note while they run can be cut off with a card left.
      if (retry) journal?.add({ key, noteId, fileName, sizeBytes });
      publish();
      return {
        key,
        progress(percent) {
          const whole = Math.max(0, Math.min(100, Math.floor(percent)));
          if (entries.get(key)?.file.percent !== whole) update(key, { percent: whole });
        },
        waiting(waits) {
          const state = waits ? 'waiting' : 'uploading';
          if (entries.get(key)?.file.state !== state) update(key, { state });
        },
        done() {
          journal?.remove(key);
          if (entries.delete(key)) publish();
        },
        dropped() {
          journal?.remove(key);
          if (entries.delete(key)) publish();
        },
        failed(error) {
          const entry = entries.get(key);
          if (!entry) return;
          const lang = getLanguage();
          lastError = {
            message: translate(lang, 'files.uploadFailedFor', { name: fileName }),
            reason: reasonText(error, lang),
            at: now(),
            retryable: true,
          };
          if (entry.retry) entry.file = { ...entry.file, state: 'failed' };
          else {
            entries.delete(key);
            journal?.remove(key);
          }
          publish();
        },
      };
    },
    state(key) {
      return entries.get(key)?.file.state ?? null;
    },
    retryFailed() {
      lastError = null;
      const failed = [...entries.values()].filter((e) => e.file.state === 'failed' && e.retry);
      for (const e of failed) entries.delete(e.file.key);
      publish();
      for (const e of failed) e.retry?.();
    },
    forget(key) {
      journal?.remove(key);
      if (entries.get(key)?.file.state !== 'failed') return;
      entries.delete(key);
      dropCutOffNotice();
      publish();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    view: () => current,
  };
}
