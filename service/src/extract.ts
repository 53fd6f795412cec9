// Words inside stored files, so that search finds a note by what its PDF or text file says.
// A file that does not parse yields nothing; the attachment stays as it is.
import fs from 'node:fs/promises';

/** More than this is not worth keeping for search. */
export const EXTRACT_CHAR_LIMIT = 1_000_000;
/** Text files larger than this are read only up to here. */
const TEXT_READ_LIMIT = 4 * 1024 * 1024;

export function extractable(mime: string): 'pdf' | 'text' | null {
  const type = mime.toLowerCase().split(';')[0]!.trim();
  if (type === 'application/pdf') return 'pdf';
  if (type.startsWith('text/')) return 'text';
  return null;
}

function tidy(text: string): string {
  return text
    .replace(/\u0000/g, '')
    .replace(/[ \t\f\v\u00a0]+/g, ' ')
    .replace(/ *\n[ \n]*/g, '\n')
    .trim()
    .slice(0, EXTRACT_CHAR_LIMIT);
}

async function pdfText(bytes: Uint8Array): Promise<string> {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const doc = await pdfjs.getDocument({ data: bytes, isEvalSupported: false, disableFontFace: true, verbosity: 0 }).promise;
  try {
    const parts: string[] = [];
    let length = 0;
    for (let n = 1; n <= doc.numPages && length < EXTRACT_CHAR_LIMIT; n++) {
      const page = await doc.getPage(n);
      const content = await page.getTextContent();
      let line = '';
      for (const item of content.items) {
        if (!('str' in item)) continue;
        line += item.str;
        if (item.hasEOL) line += '\n';
        else if (item.str !== '' && !item.str.endsWith(' ')) line += ' ';
      }
      parts.push(line);
      length += line.length;
      page.cleanup();
    }
    return parts.join('\n');
  } finally {
    await doc.destroy();
  }
}

async function textFileText(file: string): Promise<string> {
  const handle = await fs.open(file, 'r');
  try {
    const buffer = Buffer.alloc(TEXT_READ_LIMIT);
    const { bytesRead } = await handle.read(buffer, 0, TEXT_READ_LIMIT, 0);
    return new TextDecoder('utf-8').decode(buffer.subarray(0, bytesRead));
  } finally {
    await handle.close();
  }
}

/** The file's words, or null when it has none or does not parse. */
export async function extractText(file: string, mime: string): Promise<string | null> {
  const kind = extractable(mime);
  if (!kind) return null;
  try {
    const raw = kind === 'pdf' ? await pdfText(new Uint8Array(await fs.readFile(file))) : await textFileText(file);
    const text = tidy(raw);
    return text === '' ? null : text;
  } catch {
    return null;
  }
}
