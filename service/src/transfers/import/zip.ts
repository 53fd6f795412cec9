// Reading archives safely: the central directory is read and judged (claimed unpacked total,
// paths, links, duplicates) before anything is inflated, and inflation is counted again in case
// the directory lies.
import path from 'node:path';
import yauzl from 'yauzl';
import { TransferError } from '../records.js';

/** Unpacked, no archive may be larger. */
export const ZIP_UNPACKED_LIMIT = 200 * 1024 * 1024;

export interface ZipItem {
  /** Normalised path inside the archive ("a/b.md"). */
  name: string;
  size: number;
  entry: yauzl.Entry;
}

export interface ZipListing {
  items: ZipItem[];
  /** Entries left out, with the reason code. */
  refused: { name: string; reason: 'unsafe_path' | 'symlink' | 'duplicate' }[];
}

export class SafeZip {
  private inflated = 0;

  private constructor(private readonly zip: yauzl.ZipFile) {}

  static open(file: string): Promise<SafeZip> {
    return new Promise((resolve, reject) => {
      yauzl.open(file, { lazyEntries: true, autoClose: false, decodeStrings: false, validateEntrySizes: true }, (err, zip) => {
        if (err || !zip) reject(err ?? new Error('no archive'));
        else resolve(new SafeZip(zip));
      });
    });
  }

  /** Every file entry, after the claimed total is checked against the limit. */
  list(limit = ZIP_UNPACKED_LIMIT): Promise<ZipListing> {
    const entries: yauzl.Entry[] = [];
    return new Promise<yauzl.Entry[]>((resolve, reject) => {
      this.zip.on('entry', (e: yauzl.Entry) => {
        entries.push(e);
        this.zip.readEntry();
      });
      this.zip.once('end', () => resolve(entries));
      this.zip.once('error', reject);
      this.zip.readEntry();
    }).then((all) => {
      const claimed = all.reduce((sum, e) => sum + e.uncompressedSize, 0);
      if (claimed > limit) throw new TransferError('zip_too_large');
      const listing: ZipListing = { items: [], refused: [] };
      const seen = new Set<string>();
      for (const e of all) {
        const raw = e.fileName as unknown as Buffer | string;
        const name = typeof raw === 'string' ? raw : new TextDecoder('utf-8').decode(raw);
        if (name.endsWith('/')) continue;
        const mode = (e.externalFileAttributes >>> 16) & 0o170000;
        if (mode === 0o120000) {
          listing.refused.push({ name, reason: 'symlink' });
          continue;
        }
        const safe = safeName(name);
        if (safe === null) {
          listing.refused.push({ name, reason: 'unsafe_path' });
          continue;
        }
        if (seen.has(safe)) {
          listing.refused.push({ name, reason: 'duplicate' });
          continue;
        }
        seen.add(safe);
        listing.items.push({ name: safe, size: e.uncompressedSize, entry: e });
      }
      return listing;
    });
  }

  /** One entry's bytes; the archive's whole inflated output stays under the limit whatever it claims. */
  read(item: ZipItem, limit = ZIP_UNPACKED_LIMIT): Promise<Buffer> {
    return new Promise((resolve, reject) => {
      this.zip.openReadStream(item.entry, (err, stream) => {
        if (err || !stream) return reject(err ?? new Error('no stream'));
        const chunks: Buffer[] = [];
        stream.on('data', (chunk: Buffer) => {
          this.inflated += chunk.length;
          if (this.inflated > limit) {
            stream.destroy();
            reject(new TransferError('zip_too_large'));
            return;
          }
          chunks.push(chunk);
        });
        stream.once('error', reject);
        stream.once('end', () => resolve(Buffer.concat(chunks)));
      });
    });
  }

  close(): void {
    this.zip.close();
  }
}

/** The path as a plain relative one, or null when it is absolute or climbs out. */
export function safeName(name: string): string | null {
  if (name.includes('\\') || name.includes('\0') || /^[a-zA-Z]:/.test(name) || name.startsWith('/')) return null;
  const parts = name.split('/');
  if (parts.includes('..')) return null;
  const joined = parts.filter((p) => p !== '' && p !== '.').join('/');
  return joined === '' ? null : joined;
}

/** A relative reference from the file at `from`, resolved inside the archive (null when it leaves it). */
export function resolveInside(from: string, ref: string): string | null {
  let target: string;
  try {
    target = decodeURIComponent(ref.split(/[?#]/)[0]!);
  } catch {
    target = ref.split(/[?#]/)[0]!;
  }
  if (target === '' || /^[a-z][a-z0-9+.-]*:/i.test(target) || target.startsWith('/')) return null;
  const joined = path.posix.normalize(path.posix.join(path.posix.dirname(from), target));
  if (joined.startsWith('../') || joined === '..' || joined.startsWith('/')) return null;
  return joined;
}
