// What a file to add is: its settled type, its SHA-256 and, for images, its natural size.
import { EPUB_TYPE, isEpub } from '../reader/kind';

export interface FileToAdd {
  fileName: string;
  mime: string;
  sizeBytes: number;
  sha256: string;
  width: number | null;
  height: number | null;
  /** The bytes; read once when the upload starts. */
  bytes: Blob | ArrayBuffer;
  /** The bytes as hashed, for the first upload to send instead of reading the file again: a
   *  second copy of a large file would double the page's memory. Taken by that upload. */
  read?: ArrayBuffer | undefined;
}

/** The type a file is stored with: EPUB by name when the given type is generic or missing. */
export function settleType(fileName: string, given: string): string {
  if (isEpub(given, fileName)) return EPUB_TYPE;
  const type = given.trim();
  return type === '' ? 'application/octet-stream' : type;
}

export function isImageType(mime: string): boolean {
  return mime.toLowerCase().startsWith('image/');
}

export async function sha256Hex(bytes: ArrayBuffer): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  let hex = '';
  for (const b of digest) hex += b.toString(16).padStart(2, '0');
  return hex;
}

/** Natural size of an image; null when the bytes do not decode as one (a corrupt image). */
export async function imageSize(blob: Blob): Promise<{ width: number; height: number } | null> {
  if (typeof createImageBitmap === 'function') {
    try {
      const bitmap = await createImageBitmap(blob);
      const size = { width: bitmap.width, height: bitmap.height };
      bitmap.close();
      return size;
    } catch {
      // SVG and some formats decode only through an element.
    }
  }
  const url = URL.createObjectURL(blob);
  try {
    return await new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve(img.naturalWidth > 0 ? { width: img.naturalWidth, height: img.naturalHeight } : null);
      img.onerror = () => resolve(null);
      img.src = url;
    });
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** Reads a chosen, dropped or pasted file into what `addAttachment` takes. */
export async function prepareFile(file: File): Promise<FileToAdd & { decodes: boolean }> {
  const fileName = file.name || 'file';
  const mime = settleType(fileName, file.type);
  const bytes = await file.arrayBuffer();
  const sha256 = await sha256Hex(bytes);
  let width: number | null = null;
  let height: number | null = null;
  let decodes = true;
  if (isImageType(mime)) {
    const size = await imageSize(file);
    decodes = size !== null;
    width = size?.width ?? null;
    height = size?.height ?? null;
  }
  // After the first upload the bytes stay in the File (on disk or in the browser's store) only.
  return { fileName, mime, sizeBytes: file.size, sha256, width, height, bytes: file, read: bytes, decodes };
}
