// Fonts a book obfuscates so that they are not copied out of it: the standard algorithm XORs
// the first 1040 bytes with the SHA-1 of the unique identifier, the older Adobe one the first
// 1024 bytes with the 16 bytes of the identifier's UUID.
import type { Protection } from './types';

const IDPF_LENGTH = 1040;
const ADOBE_LENGTH = 1024;

export async function obfuscationKey(kind: Protection, identifier: string): Promise<Uint8Array | null> {
  if (kind === 'idpf') {
    const text = new TextEncoder().encode(identifier.replace(/[\u0020\u0009\u000d\u000a]/g, ''));
    return new Uint8Array(await crypto.subtle.digest('SHA-1', text));
  }
  if (kind === 'adobe') {
    const hex = identifier.replace(/^urn:uuid:/i, '').replace(/[^0-9a-f]/gi, '');
    if (hex.length < 32) return null;
    return Uint8Array.from({ length: 16 }, (_, i) => parseInt(hex.slice(i * 2, i * 2 + 2), 16));
  }
  return null;
}

/** A copy of the bytes with the obfuscated head restored (the archive's bytes stay as they are). */
export function deobfuscate(bytes: Uint8Array, kind: Protection, key: Uint8Array): Uint8Array {
  const out = bytes.slice();
  const length = Math.min(out.length, kind === 'idpf' ? IDPF_LENGTH : ADOBE_LENGTH);
  for (let i = 0; i < length; i++) out[i]! ^= key[i % key.length]!;
  return out;
}
