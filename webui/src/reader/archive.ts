// The files of a book, looked up exactly and then without case, inflated when read.
import { BookError } from './errors';
import { inflateEntry, readDirectory, type ZipEntry } from './zip';

export interface FileInfo {
  name: string;
  size: number;
  encrypted: boolean;
}

export interface BookFiles {
  /** The stored name of a path: exact first, then without case; null when absent. */
  find(path: string): string | null;
  info(name: string): FileInfo | null;
  names(): string[];
  read(name: string): Promise<Uint8Array>;
  close(): void;
}

/** Builds the lookup over a list of entries (shared by the in-page and worker archives). */
export function fileIndex(entries: readonly FileInfo[]) {
  const exact = new Map<string, FileInfo>();
  const caseless = new Map<string, FileInfo>();
  for (const entry of entries) {
    if (!exact.has(entry.name)) exact.set(entry.name, entry);
    const lower = entry.name.toLowerCase();
    if (!caseless.has(lower)) caseless.set(lower, entry);
  }
  return {
    find(path: string): string | null {
      return (exact.get(path) ?? caseless.get(path.toLowerCase()))?.name ?? null;
    },
    info(name: string): FileInfo | null {
      return exact.get(name) ?? null;
    },
    names(): string[] {
      return [...exact.keys()];
    },
  };
}

/** The archive held and inflated in this thread. */
export function memoryFiles(bytes: Uint8Array): BookFiles {
  const { entries } = readDirectory(bytes);
  const byName = new Map<string, ZipEntry>(entries.map((e) => [e.name, e]));
  const index = fileIndex(entries);
  return {
    ...index,
    async read(name) {
      const entry = byName.get(name);
      if (!entry) throw new BookError('broken', `missing file ${name}`);
      if (entry.encrypted) throw new BookError('drm', `encrypted zip entry ${name}`);
      return inflateEntry(bytes, entry);
    },
    close() {
      byName.clear();
    },
  };
}
