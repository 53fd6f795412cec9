// First-page previews of PDFs with their page counts, in IndexedDB "fernquill-pdf-thumbs".
import { indexedDbPreviewStore, memoryPreviewStore, type PreviewStore } from '../data/previewStore';

export const PDF_THUMB_DATABASE = 'fernquill-pdf-thumbs';

export interface PdfThumb {
  image: Blob | null;
  pages: number;
}

export type PdfThumbStore = PreviewStore<PdfThumb>;

export function readPdfThumb(value: Readonly<Record<string, unknown>>): PdfThumb {
  return { image: value.image instanceof Blob ? value.image : null, pages: typeof value.pages === 'number' ? value.pages : 0 };
}

export function indexedDbPdfThumbs(factory?: IDBFactory): PdfThumbStore {
  return indexedDbPreviewStore(PDF_THUMB_DATABASE, readPdfThumb, factory);
}

export const memoryPdfThumbs = memoryPreviewStore<PdfThumb>;
