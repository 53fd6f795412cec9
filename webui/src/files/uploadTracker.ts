// The uploads running on this page, as the sync panel shows them. Progress is published only
// when the whole percentage moves, so a large file does not repaint the panel per chunk.
import { getLanguage } from '../i18n/language';
import { translate } from '../i18n/texts';
import type { QueueError, QueueFile } from '../data/snapshot';
import { reasonText } from '../data/syncState';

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
  subscribe(listener: () => void): () => void;
  view(): UploadsView;
}

interface Entry {
  file: QueueFile;
  retry: (() => void) | undefined;
}

export function createUploadTracker(options: { publish?(view: UploadsView): void; now?(): Date } = {}): UploadTracker {
  const entries = new Map<string, Entry>();
  const listeners = new Set<() => void>();
  const now = options.now ?? (() => new Date());
  let lastError: QueueError | null = null;
  let current: UploadsView = { files: [], lastError: null };

  function publish(): void {
    current = { files: [...entries.values()].map((e) => e.file), lastError };
    options.publish?.(current);
    for (const listener of listeners) listener();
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
          if (entries.delete(key)) publish();
        },
        dropped() {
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
          else entries.delete(key);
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
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    view: () => current,
  };
}
