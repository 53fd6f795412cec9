// First-page previews of PDF attachments: one file at a time, each tried once, kept in the
// store and in memory. The page is drawn 360 CSS pixels wide times the device pixel ratio (at
// most 2), on white, cut at twice its width, and kept as WebP with the page count.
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

export interface PdfPreviewRequest {
  key: string;
  url: string;
  sizeBytes: number;
}

const EMPTY: PdfThumb = { image: null, pages: 0 };

export function pdfPreviews(deps: PdfPreviewDeps) {
  const memory = new Map<string, Promise<PdfThumb>>();
  let chain: Promise<unknown> = Promise.resolve();

  const make = async ({ url }: PdfPreviewRequest): Promise<PdfThumb> => {
    try {
      return await deps.render(await deps.fetchBytes(url), previewWidth(deps.devicePixelRatio()));
    } catch {
      return EMPTY;
    }
  };

  return {
    preview(req: PdfPreviewRequest): Promise<PdfThumb> {
      const known = memory.get(req.key);
      if (known) return known;
      const entry = (async () => {
        const stored = await deps.store.get(req.key).catch(() => undefined);
        if (stored) return stored;
        if (req.sizeBytes > PDF_PREVIEW_LIMIT) return EMPTY;
        const made = chain.then(() => make(req));
        chain = made;
        const result = await made;
        // A failure is kept too: it is not tried again.
        await deps.store.put(req.key, result).catch(() => {});
        return result;
      })();
      memory.set(req.key, entry);
      return entry;
    },
  };
}
