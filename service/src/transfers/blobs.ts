// Attachment bytes arriving during an import: written to a temporary file beside the blobs as
// they come (hashing on the way), then moved under their SHA-256 name once complete.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

export interface StoredBlob {
  sha256: string;
  md5: string;
  size: number;
}

/** Temporary names: one random part per process and a count, instead of asking the system for randomness per file. */
const TMP_PREFIX = `.import-${crypto.randomBytes(6).toString('hex')}-`;
let tmpCount = 0;

export class BlobSink {
  private readonly fd: number;
  private readonly tmp: string;
  private readonly sha = crypto.createHash('sha256');
  private readonly md5 = crypto.createHash('md5');
  private size = 0;
  private closed = false;

  constructor(private readonly blobsDir: string, prefix = TMP_PREFIX) {
    this.tmp = path.join(blobsDir, `${prefix}${(tmpCount++).toString(36)}`);
    this.fd = fs.openSync(this.tmp, 'wx', 0o600);
  }

  get bytes(): number {
    return this.size;
  }

  write(chunk: Buffer): void {
    if (chunk.length === 0) return;
    this.sha.update(chunk);
    this.md5.update(chunk);
    this.size += chunk.length;
    let off = 0;
    while (off < chunk.length) off += fs.writeSync(this.fd, chunk, off);
  }

  /** Moves the bytes to their blob name (bytes already there are kept) and says what they were. */
  commit(): StoredBlob {
    this.close();
    const sha256 = this.sha.digest('hex');
    const target = path.join(this.blobsDir, sha256);
    if (fs.existsSync(target)) fs.rmSync(this.tmp, { force: true });
    else fs.renameSync(this.tmp, target);
    return { sha256, md5: this.md5.digest('hex'), size: this.size };
  }

  /** The MD5 of what was written so far, without keeping the bytes. */
  discard(): string {
    this.close();
    fs.rmSync(this.tmp, { force: true });
    return this.md5.digest('hex');
  }

  private close(): void {
    if (this.closed) return;
    this.closed = true;
    fs.closeSync(this.fd);
  }
}

export function storeBuffer(blobsDir: string, bytes: Buffer): StoredBlob {
  const sink = new BlobSink(blobsDir);
  sink.write(bytes);
  return sink.commit();
}

/**
 * Base64 decoding in pieces: white space is ignored and a group of four split between two pieces
 * is carried over, so that a resource of any size passes through in bounded memory.
 */
export class Base64Stream {
  private rest = '';

  constructor(private readonly out: (chunk: Buffer) => void) {}

  push(text: string): void {
    const clean = this.rest + text.replace(/[^A-Za-z0-9+/=_-]/g, '');
    const whole = clean.length - (clean.length % 4);
    this.rest = clean.slice(whole);
    if (whole > 0) this.out(Buffer.from(clean.slice(0, whole), 'base64'));
  }

  end(): void {
    if (this.rest !== '') this.out(Buffer.from(this.rest, 'base64'));
    this.rest = '';
  }
}
