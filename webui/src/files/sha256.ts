// The SHA-256 of a file, read a piece at a time so that no copy of a large file is made whole.
import { createSHA256 } from 'hash-wasm';

/** Bytes read per step: big enough to keep the hash near its full speed, small enough that a
 *  large file never lands in memory whole. */
export const HASH_PIECE = 4 * 1024 * 1024;

/** Lower-case hex SHA-256 of a file. */
export async function sha256Hex(blob: Blob, piece = HASH_PIECE): Promise<string> {
  const hasher = await createSHA256();
  for (let at = 0; at < blob.size; at += piece) {
    hasher.update(new Uint8Array(await blob.slice(at, at + piece).arrayBuffer()));
  }
  return hasher.digest('hex');
}
