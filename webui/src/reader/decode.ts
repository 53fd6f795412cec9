// Text files of a book to strings: UTF-16 by byte-order mark, else the encoding the XML
// declaration or a meta charset names within the first 1024 bytes, else UTF-8.

function decoderFor(label: string): TextDecoder | null {
  try {
    return new TextDecoder(label.trim().toLowerCase());
  } catch {
    return null;
  }
}

/** The encoding named in the head of the file, if any. */
export function declaredEncoding(bytes: Uint8Array): string | null {
  const head = new TextDecoder('windows-1252').decode(bytes.subarray(0, 1024));
  const xml = /^\s*<\?xml[^>]*?\bencoding\s*=\s*["']([^"']+)["']/i.exec(head);
  if (xml) return xml[1]!;
  const meta = /<meta\b[^>]*?\bcharset\s*=\s*["']?\s*([a-z0-9_.:-]+)/i.exec(head);
  return meta ? meta[1]! : null;
}

export function decodeText(bytes: Uint8Array): string {
  if (bytes.length >= 2) {
    if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be').decode(bytes.subarray(2));
    if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le').decode(bytes.subarray(2));
    // A UTF-8 byte-order mark outranks whatever the declaration claims.
    if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return new TextDecoder('utf-8').decode(bytes);
  }
  const named = declaredEncoding(bytes);
  // A file that calls itself UTF-16 without a byte-order mark is in fact ASCII-compatible here
  // (the declaration was readable as Latin), so the name cannot be right.
  const decoder = named && !/^utf-?16/i.test(named) ? decoderFor(named) : null;
  return (decoder ?? new TextDecoder('utf-8')).decode(bytes);
}
