// First-page previews of PDF attachments: one file at a time, each tried once, kept in the
// store and in memory. The page is drawn 360 CSS pixels wide times the device pixel ratio (at
// most 2), on white, cut at twice its width, and kept as WebP with the page count.
import { onePreviewEach, type PreviewRequest } from '../data/previewStore';
import type { PdfThumb, PdfThumbStore } from './pdfThumbStore';

/** No preview is made for a PDF larger than this. */
export const PDF_PREVIEW_LIMIT = 40 * 1024 * 1024;
export const PREVIEW_CSS_WIDTH = 360;
export const PREVIEW_QUALITY = 0.82;

export function previewWidth(devicePixelRatio: number): number {
  return Math.round(PREVIEW_CSS_WIDTH * Math.min(Math.max(devicePixelRatio || 1, 1), 2));
}

export interface PdfPreviewDeps {
  store: PdfThumbStore;
  fetchBytes(url: string): Promise<Uint8Array>;
  /** Draws the first page `width` pixels wide (height cut at twice that) and encodes it;
   *  rejects for a file that does not open, also one that asks for a password. */
  render(bytes: Uint8Array, width: number): Promise<PdfThumb>;
  devicePixelRatio(): number;
}

export type PdfPreviewRequest = PreviewRequest;

const EMPTY: PdfThumb = { image: null, pages: 0 };

export function pdfPreviews(deps: PdfPreviewDeps) {
  return onePreviewEach<PdfThumb>({
    store: deps.store,
    limit: PDF_PREVIEW_LIMIT,
    empty: EMPTY,
    make: async ({ url }) => deps.render(await deps.fetchBytes(url), previewWidth(deps.devicePixelRatio())),
  });
}
