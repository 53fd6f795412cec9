import { describe, expect, it } from 'vitest';
import { HASH_PIECE, sha256Hex } from './sha256';

async function subtleHex(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
}

function patterned(size: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 31 + (i >> 8)) & 0xff;
  return bytes;
}

describe('sha256Hex', () => {
  it('is the SHA-256 of the empty file', async () => {
    expect(await sha256Hex(new Blob([]))).toBe('e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855');
  });

  // Pieces that end exactly at, just before and just after the file's end must all hash alike.
  it.each([
    [0, 64],
    [1, 64],
    [63, 64],
    [64, 64],
    [65, 64],
    [64 * 3 + 5, 64],
    [HASH_PIECE - 1, HASH_PIECE],
    [HASH_PIECE, HASH_PIECE],
    [HASH_PIECE + 1, HASH_PIECE],
  ])('hashes %i bytes read %i at a time as the whole-buffer digest does', async (size, piece) => {
    const bytes = patterned(size);
    expect(await sha256Hex(new Blob([bytes]), piece)).toBe(await subtleHex(bytes));
  });
});
