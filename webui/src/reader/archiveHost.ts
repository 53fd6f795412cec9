// The worker side of a book's archive: holds the bytes, answers reads with inflated copies.
import { memoryFiles, type BookFiles, type FileInfo } from './archive';
import { BookError, bookErrorKind, type BookErrorKind } from './errors';

export type ArchiveRequest = { type: 'open'; bytes: ArrayBuffer } | { type: 'read'; id: number; name: string };

export type ArchiveAnswer =
  | { type: 'opened'; entries: FileInfo[] }
  | { type: 'data'; id: number; bytes: ArrayBuffer }
  | { type: 'failed'; id: number | null; kind: BookErrorKind; reason: string };

/** Handles one request; the answer goes back with the buffers to transfer. */
export function archiveHost() {
  let files: BookFiles | null = null;
  const failed = (id: number | null, error: unknown): ArchiveAnswer => ({
    type: 'failed',
    id,
    kind: bookErrorKind(error),
    reason: error instanceof Error ? error.message : String(error),
  });
  return async (request: ArchiveRequest): Promise<[ArchiveAnswer, Transferable[]]> => {
    if (request.type === 'open') {
      try {
        files = memoryFiles(new Uint8Array(request.bytes));
        const entries = files.names().map((name) => files!.info(name)!);
        return [{ type: 'opened', entries }, []];
      } catch (error) {
        return [failed(null, error), []];
      }
    }
    try {
      if (!files) throw new BookError('broken', 'archive not open');
      // Stored entries are views of the archive: send a copy, never the archive itself.
      const bytes = (await files.read(request.name)).slice().buffer;
      return [{ type: 'data', id: request.id, bytes }, [bytes]];
    } catch (error) {
      return [failed(request.id, error), []];
    }
  };
}
