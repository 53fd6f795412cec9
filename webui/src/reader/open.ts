// Opening a book from its bytes: small books in this thread, large ones with the archive in a
// worker so that inflating big files never blocks the page.
import { memoryFiles, type BookFiles } from './archive';
import { openBook, type Book } from './book';
import { workerFiles } from './archiveClient';

/** From this size on, the archive is held and inflated in a worker. */
export const WORKER_THRESHOLD = 8 * 1024 * 1024;

/** Opens a book; the bytes are handed over (a large book's buffer moves to the worker). */
export async function openBookBytes(bytes: Uint8Array): Promise<Book> {
  const files: BookFiles =
    bytes.length >= WORKER_THRESHOLD && typeof Worker !== 'undefined' ? await workerFiles(bytes) : memoryFiles(bytes);
  return openBook(files);
}
