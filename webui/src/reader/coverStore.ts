// Cover previews of books, in IndexedDB "fernquill-epub-covers".
import { indexedDbPreviewStore, memoryPreviewStore, type PreviewStore } from '../data/previewStore';

export const COVER_DATABASE = 'fernquill-epub-covers';

export interface CoverEntry {
  image: Blob | null;
  title: string;
  creators: string[];
}

export type CoverStore = PreviewStore<CoverEntry>;

export function readCover(value: Readonly<Record<string, unknown>>): CoverEntry {
  return {
    image: value.image instanceof Blob ? value.image : null,
    title: typeof value.title === 'string' ? value.title : '',
    creators: Array.isArray(value.creators) ? value.creators.filter((c): c is string => typeof c === 'string') : [],
  };
}

export function indexedDbCoverStore(factory?: IDBFactory): CoverStore {
  return indexedDbPreviewStore(COVER_DATABASE, readCover, factory);
}

export const memoryCoverStore = memoryPreviewStore<CoverEntry>;
