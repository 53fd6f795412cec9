// What the attachment page shows a file as, by its type and size.
import { isEpub } from '../reader/kind';

export type ViewerKind = 'image' | 'pdf' | 'epub' | 'text' | 'audio' | 'video' | 'none';

/** Larger text files are offered for download only. */
export const TEXT_VIEW_LIMIT = 2 * 1024 * 1024;

const IMAGE_TYPES = new Set(['image/png', 'image/jpeg', 'image/jpg', 'image/gif', 'image/webp', 'image/avif', 'image/bmp']);

export function viewerKind(mime: string, fileName: string | null, sizeBytes: number): ViewerKind {
  const type = mime.trim().toLowerCase();
  if (IMAGE_TYPES.has(type)) return 'image';
  if (type === 'application/pdf') return 'pdf';
  if (isEpub(mime, fileName)) return 'epub';
  if (type.startsWith('text/') || /json|xml|csv|markdown/.test(type)) return sizeBytes <= TEXT_VIEW_LIMIT ? 'text' : 'none';
  if (type.startsWith('audio/')) return 'audio';
  if (type.startsWith('video/')) return 'video';
  return 'none';
}

/** "PDF", "EPUB book", … or the file's extension in capitals. */
export type KindLabel = 'pdf' | 'epub' | 'image' | 'audio' | 'video' | { extension: string };

export function kindLabel(mime: string, fileName: string | null): KindLabel {
  const type = mime.trim().toLowerCase();
  if (type === 'application/pdf') return 'pdf';
  if (isEpub(mime, fileName)) return 'epub';
  if (type.startsWith('image/')) return 'image';
  if (type.startsWith('audio/')) return 'audio';
  if (type.startsWith('video/')) return 'video';
  const dot = (fileName ?? '').lastIndexOf('.');
  return { extension: dot > 0 ? (fileName ?? '').slice(dot + 1).toUpperCase() : '' };
}
