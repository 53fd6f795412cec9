// Cover previews of EPUB attachments: one book at a time, each tried once. The cover is scaled
// down (never up) to 360 CSS pixels times the device pixel ratio (at most 2) and kept with the
// book's title and creators; a book that fails gets an empty entry.
import { onePreviewEach, type PreviewRequest } from '../data/previewStore';
import type { CoverEntry, CoverStore } from './coverStore';
import type { Cover } from './book';

/** No preview is made for a book larger than this. */
export const COVER_SIZE_LIMIT = 80 * 1024 * 1024;
export const COVER_CSS_WIDTH = 360;
export const COVER_QUALITY = 0.85;

export function coverWidth(devicePixelRatio: number): number {
  return Math.round(COVER_CSS_WIDTH * Math.min(Math.max(devicePixelRatio || 1, 1), 2));
}

/** The drawn size of an image of the given size: only ever made smaller. */
export function scaledSize(width: number, height: number, maxWidth: number): { width: number; height: number } {
  if (width <= maxWidth) return { width, height };
  return { width: maxWidth, height: Math.max(1, Math.round((height * maxWidth) / width)) };
}

export interface CoverBook {
  title: string;
  creators: string[];
  cover(): Promise<Cover | null>;
  destroy(): void;
}

export interface CoverDeps {
  store: CoverStore;
  /** The attachment's bytes. */
  fetchBytes(url: string): Promise<Uint8Array>;
  open(bytes: Uint8Array): Promise<CoverBook>;
  /** The cover drawn at most this wide, as an image file (WebP where the platform encodes it). */
  render(cover: Cover, maxWidth: number): Promise<Blob>;
  devicePixelRatio(): number;
}

/** `key` is the attachment's SHA-256, else its id. */
export type CoverRequest = PreviewRequest;

const EMPTY: CoverEntry = { image: null, title: '', creators: [] };

/** Book covers, made once per book (stored, or read from the store) and kept for the page's life. */
export function coverPreviews(deps: CoverDeps) {
  return onePreviewEach<CoverEntry>({
    store: deps.store,
    limit: COVER_SIZE_LIMIT,
    empty: EMPTY,
    async make({ url }) {
      let book: CoverBook | null = null;
      try {
        book = await deps.open(await deps.fetchBytes(url));
        const { title, creators } = book;
        const cover = await book.cover();
        if (!cover) return { image: null, title, creators };
        return { image: await deps.render(cover, coverWidth(deps.devicePixelRatio())), title, creators };
      } finally {
        book?.destroy();
      }
    },
  });
}
