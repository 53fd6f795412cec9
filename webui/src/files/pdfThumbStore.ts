// Where PDF previews live: IndexedDB "fernquill-pdf-thumbs", object store "thumbs", keyed by the
// attachment's SHA-256 (its id when there is none). An entry without an image records a file
// whose preview could not be made, so that it is not tried again.

export const PDF_THUMB_DATABASE = 'fernquill-pdf-thumbs';
const STORE = 'thumbs';

export interface PdfThumb {
  image: Blob | null;
  pages: number;
}

export interface PdfThumbStore {
  get(key: string): Promise<PdfThumb | undefined>;
  put(key: string, entry: PdfThumb): Promise<void>;
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

export function indexedDbPdfThumbs(factory: IDBFactory = indexedDB): PdfThumbStore {
  let db: Promise<IDBDatabase> | null = null;
  const open = () => {
    db ??= new Promise<IDBDatabase>((resolve, reject) => {
      const req = factory.open(PDF_THUMB_DATABASE, 1);
      req.onupgradeneeded = () => {
        if (!req.result.objectStoreNames.contains(STORE)) req.result.createObjectStore(STORE);
      };
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    }).catch((error: unknown) => {
      db = null;
      throw error;
    });
    return db;
  };
  return {
    async get(key) {
      const tx = (await open()).transaction(STORE, 'readonly');
      const value = (await request(tx.objectStore(STORE).get(key))) as Partial<PdfThumb> | undefined;
      if (!value || typeof value !== 'object') return undefined;
      return { image: value.image instanceof Blob ? value.image : null, pages: typeof value.pages === 'number' ? value.pages : 0 };
    },
    async put(key, entry) {
      const tx = (await open()).transaction(STORE, 'readwrite');
      await request(tx.objectStore(STORE).put(entry, key));
    },
  };
}

export function memoryPdfThumbs(): PdfThumbStore & { entries: Map<string, PdfThumb> } {
  const entries = new Map<string, PdfThumb>();
  return { entries, get: async (key) => entries.get(key), put: async (key, entry) => void entries.set(key, entry) };
}
