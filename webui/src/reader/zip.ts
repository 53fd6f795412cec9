// The archive of a book, read from its central directory. Entries are inflated one at a time
// when asked for, into a buffer of the size the directory declares, so neither a book's total
// nor a lying entry can take more memory than the checked sizes allow.
import { inflateSync } from 'fflate';
import { BookError } from './errors';

/** A book may not unpack to more than this (checked from the directory, before inflating). */
export const UNPACKED_LIMIT = 600 * 1024 * 1024;

export interface ZipEntry {
  name: string;
  method: number;
  compressedSize: number;
  size: number;
  /** Offset of the entry's local header. */
  offset: number;
  /** Zip-level encryption (a password we do not have). */
  encrypted: boolean;
}

export interface ZipDirectory {
  entries: ZipEntry[];
  unpackedSize: number;
}

const EOCD = 0x06054b50;
const EOCD64 = 0x06064b50;
const EOCD64_LOCATOR = 0x07064b50;
const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;

const notEpub = (reason: string) => new BookError('not-epub', reason);

function view(bytes: Uint8Array): DataView {
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

function u64(dv: DataView, at: number): number {
  return dv.getUint32(at, true) + dv.getUint32(at + 4, true) * 0x1_0000_0000;
}

function findEnd(bytes: Uint8Array, dv: DataView): number {
  // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
  const stop = Math.max(0, bytes.length - 22 - 0xffff);
  for (let at = bytes.length - 22; at >= stop; at--) {
    if (dv.getUint32(at, true) === EOCD) return at;
  }
  return -1;
}

const utf8 = new TextDecoder('utf-8', { fatal: true });
const latin = new TextDecoder('windows-1252');

// Many packers write UTF-8 names without setting the flag; anything that is not UTF-8 is read
// as Latin so that a name always comes out.
function entryName(bytes: Uint8Array): string {
  try {
    return utf8.decode(bytes);
  } catch {
    return latin.decode(bytes);
  }
}

/** Reads the central directory; throws BookError "not-epub" or "broken". */
export function readDirectory(bytes: Uint8Array): ZipDirectory {
  if (bytes.length < 22) throw notEpub('not a zip archive');
  const dv = view(bytes);
  const end = findEnd(bytes, dv);
  if (end < 0) throw notEpub('not a zip archive');
  let count = dv.getUint16(end + 10, true);
  let size = dv.getUint32(end + 12, true);
  let start = dv.getUint32(end + 16, true);
  if ((count === 0xffff || size === 0xffffffff || start === 0xffffffff) && end >= 20) {
    const locator = end - 20;
    if (dv.getUint32(locator, true) === EOCD64_LOCATOR) {
      const at = u64(dv, locator + 8);
      if (at + 56 <= bytes.length && dv.getUint32(at, true) === EOCD64) {
        count = u64(dv, at + 32);
        size = u64(dv, at + 40);
        start = u64(dv, at + 48);
      }
    }
  }
  if (start + size > bytes.length) throw notEpub('the zip directory lies outside the file');

  const entries: ZipEntry[] = [];
  let unpackedSize = 0;
  let at = start;
  for (let i = 0; i < count; i++) {
    if (at + 46 > bytes.length || dv.getUint32(at, true) !== CENTRAL) {
      throw notEpub('damaged zip directory');
    }
    const flags = dv.getUint16(at + 8, true);
    const method = dv.getUint16(at + 10, true);
    let compressedSize = dv.getUint32(at + 20, true);
    let entrySize = dv.getUint32(at + 24, true);
    const nameLength = dv.getUint16(at + 28, true);
    const extraLength = dv.getUint16(at + 30, true);
    const commentLength = dv.getUint16(at + 32, true);
    let offset = dv.getUint32(at + 42, true);
    const nameBytes = bytes.subarray(at + 46, at + 46 + nameLength);
    const name = entryName(nameBytes);

    // Zip64 sizes live in the extra field, in this order, only for the fields that overflow.
    let extra = at + 46 + nameLength;
    const extraEnd = extra + extraLength;
    while (extra + 4 <= extraEnd) {
      const id = dv.getUint16(extra, true);
      const length = dv.getUint16(extra + 2, true);
      if (id === 0x0001) {
        let field = extra + 4;
        if (entrySize === 0xffffffff && field + 8 <= extraEnd) (entrySize = u64(dv, field)), (field += 8);
        if (compressedSize === 0xffffffff && field + 8 <= extraEnd) (compressedSize = u64(dv, field)), (field += 8);
        if (offset === 0xffffffff && field + 8 <= extraEnd) offset = u64(dv, field);
      }
      extra += 4 + length;
    }
    at = extraEnd + commentLength;

    if (name.endsWith('/')) continue;
    unpackedSize += entrySize;
    entries.push({ name, method, compressedSize, size: entrySize, offset, encrypted: (flags & 1) !== 0 });
  }
  if (unpackedSize > UNPACKED_LIMIT) {
    throw new BookError('broken', 'the book unpacks to more than 600 MB');
  }
  return { entries, unpackedSize };
}

/**
 * Inflates one entry. The output never exceeds the declared size: a stream that would run
 * longer is cut there, and one that ends short is damaged.
 */
export function inflateEntry(bytes: Uint8Array, entry: ZipEntry): Uint8Array {
  const dv = view(bytes);
  if (entry.offset + 30 > bytes.length || dv.getUint32(entry.offset, true) !== LOCAL) {
    throw new BookError('broken', `damaged entry ${entry.name}`);
  }
  const dataStart = entry.offset + 30 + dv.getUint16(entry.offset + 26, true) + dv.getUint16(entry.offset + 28, true);
  const data = bytes.subarray(dataStart, dataStart + entry.compressedSize);
  if (data.length < entry.compressedSize) throw new BookError('broken', `damaged entry ${entry.name}`);
  if (entry.method === 0) {
    if (data.length < entry.size) throw new BookError('broken', `damaged entry ${entry.name}`);
    return data.subarray(0, entry.size);
  }
  if (entry.method !== 8) throw new BookError('broken', `unsupported compression in ${entry.name}`);
  let out: Uint8Array;
  try {
    out = inflateSync(data, { out: new Uint8Array(entry.size) });
  } catch {
    throw new BookError('broken', `damaged entry ${entry.name}`);
  }
  if (out.length < entry.size) throw new BookError('broken', `damaged entry ${entry.name}`);
  return out.length === entry.size ? out : out.subarray(0, entry.size);
}
