// What a file to add is: its settled type, its SHA-256 and, for images, its natural size.
import { EPUB_TYPE, isEpub } from '../reader/kind';
import { sha256Hex } from './sha256';

export interface FileToAdd {
  fileName: string;
  mime: string;
  sizeBytes: number;
  sha256: string;
  width: number | null;
  height: number | null;
  /** The file itself: each upload attempt reads it anew when its PUT starts, so no copy of a
   *  large file is held while it is hashed, while an upload waits, or after one fails. */
  bytes: Blob;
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

/** The file's SHA-256, worked out in a worker of its own: the pieces it reads go with the worker
 *  when it ends, rather than waiting in the page for a collection while the upload then reads
 *  the whole file. In the page itself where a worker cannot run. */
export async function fileSha256(file: Blob): Promise<string> {
  if (typeof Worker !== 'function') return sha256Hex(file);
  let worker: Worker;
  try {
    worker = new Worker(new URL('./sha256.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    return sha256Hex(file);
  }
  try {
    return await new Promise<string>((resolve, reject) => {
      worker.onmessage = (event: MessageEvent<{ sha256: string } | { error: string }>) => {
        if ('sha256' in event.data) resolve(event.data.sha256);
        else reject(new Error(event.data.error));
      };
      worker.onerror = (event) => {
        event.preventDefault();
        resolve(sha256Hex(file));
      };
      worker.postMessage(file);
    });
  } finally {
    worker.terminate();
  }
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
  const sha256 = await fileSha256(file);
  let width: number | null = null;
  let height: number | null = null;
  let decodes = true;
  if (isImageType(mime)) {
    const size = await imageSize(file);
    decodes = size !== null;
    width = size?.width ?? null;
    height = size?.height ?? null;
  }
  return { fileName, mime, sizeBytes: file.size, sha256, width, height, bytes: file, decodes };
}
