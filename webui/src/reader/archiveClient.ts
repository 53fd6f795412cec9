// The page side of an archive held in a worker: the same lookups as in the page, reads by
// message.
import { fileIndex, type BookFiles } from './archive';
import type { ArchiveAnswer } from './archiveHost';
import { BookError } from './errors';

/** Moves the bytes into a worker (the caller's buffer is handed over when it can be). */
export function workerFiles(bytes: Uint8Array): Promise<BookFiles> {
  const worker = new Worker(new URL('./archive.worker.ts', import.meta.url), { type: 'module' });
  const pending = new Map<number, { resolve(bytes: Uint8Array): void; reject(error: Error): void }>();
  let next = 0;
  let closed = false;

  const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
  const buffer = (whole ? bytes.buffer : bytes.slice().buffer) as ArrayBuffer;

  return new Promise<BookFiles>((resolve, reject) => {
    const stop = (error: Error) => {
      closed = true;
      worker.terminate();
      for (const waiting of pending.values()) waiting.reject(error);
      pending.clear();
      reject(error);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      stop(new BookError('broken', 'the archive worker failed'));
    };
    worker.onmessage = (event: MessageEvent<ArchiveAnswer>) => {
      const answer = event.data;
      if (answer.type === 'opened') {
        const index = fileIndex(answer.entries);
        resolve({
          ...index,
          read(name) {
            if (closed) return Promise.reject(new BookError('broken', 'the book is closed'));
            const id = next++;
            return new Promise<Uint8Array>((done, fail) => {
              pending.set(id, { resolve: done, reject: fail });
              worker.postMessage({ type: 'read', id, name });
            });
          },
          close() {
            if (closed) return;
            closed = true;
            worker.terminate();
            for (const waiting of pending.values()) waiting.reject(new BookError('broken', 'the book is closed'));
            pending.clear();
          },
        });
        return;
      }
      if (answer.type === 'failed' && answer.id === null) {
        stop(new BookError(answer.kind, answer.reason));
        return;
      }
      const waiting = pending.get(answer.id as number);
      if (!waiting) return;
      pending.delete(answer.id as number);
      if (answer.type === 'data') waiting.resolve(new Uint8Array(answer.bytes));
      else waiting.reject(new BookError(answer.kind, answer.reason));
    };
    worker.postMessage({ type: 'open', bytes: buffer }, [buffer]);
  });
}
