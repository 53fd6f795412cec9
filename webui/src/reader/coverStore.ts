// Where cover previews live: IndexedDB "fernquill-epub-covers", object store "thumbs", keyed
// by the attachment's SHA-256 (its id when there is none). An entry without an image records
// a book whose cover could not be made, so that it is not tried again.

export const COVER_DATABASE = 'fernquill-epub-covers';
const STORE = 'thumbs';

export interface CoverEntry {
  image: Blob | null;
  title: string;
  creators: string[];
}

export interface CoverStore {
  get(key: string): Promise<CoverEntry | undefined>;
  put(key: string, entry: CoverEntry): Promise<void>;
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

export function indexedDbCoverStore(factory: IDBFactory = indexedDB): CoverStore {
  let db: Promise<IDBDatabase> | null = null;
  const open = () => {
    db ??= new Promise<IDBDatabase>((resolve, reject) => {
      const req = factory.open(COVER_DATABASE, 1);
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
      const value = (await request(tx.objectStore(STORE).get(key))) as Partial<CoverEntry> | undefined;
      if (!value || typeof value !== 'object') return undefined;
      return {
        image: value.image instanceof Blob ? value.image : null,
        title: typeof value.title === 'string' ? value.title : '',
        creators: Array.isArray(value.creators) ? value.creators.filter((c): c is string => typeof c === 'string') : [],
      };
    },
    async put(key, entry) {
      const tx = (await open()).transaction(STORE, 'readwrite');
      await request(tx.objectStore(STORE).put(entry, key));
    },
  };
}

/** A store in memory, for tests and for a page without IndexedDB. */
export function memoryCoverStore(): CoverStore & { entries: Map<string, CoverEntry> } {
  const entries = new Map<string, CoverEntry>();
  return {
    entries,
    get: async (key) => entries.get(key),
    put: async (key, entry) => void entries.set(key, entry),
  };
}
