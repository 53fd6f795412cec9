// Previews the page makes of attachments (PDF first pages, book covers), kept in IndexedDB by
// content: one database per kind, object store "thumbs", keyed by the attachment's SHA-256 (its
// id when there is none). An entry without an image records a file whose preview could not be
// made, so that it is not tried again.

const STORE = 'thumbs';

export interface PreviewStore<T> {
  get(key: string): Promise<T | undefined>;
  put(key: string, entry: T): Promise<void>;
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

/** A store in the database `name`; `read` makes an entry of what was stored, whatever it holds. */
export function indexedDbPreviewStore<T>(
  name: string,
  read: (value: Readonly<Record<string, unknown>>) => T,
  factory: IDBFactory = indexedDB,
): PreviewStore<T> {
  let db: Promise<IDBDatabase> | null = null;
  const open = () => {
    db ??= new Promise<IDBDatabase>((resolve, reject) => {
      const req = factory.open(name, 1);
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
      const value: unknown = await request(tx.objectStore(STORE).get(key));
      if (!value || typeof value !== 'object') return undefined;
      return read(value as Record<string, unknown>);
    },
    async put(key, entry) {
      const tx = (await open()).transaction(STORE, 'readwrite');
      await request(tx.objectStore(STORE).put(entry, key));
    },
  };
}

/** A store in memory, for tests and for a page without IndexedDB. */
export function memoryPreviewStore<T>(): PreviewStore<T> & { entries: Map<string, T> } {
  const entries = new Map<string, T>();
  return { entries, get: async (key) => entries.get(key), put: async (key, entry) => void entries.set(key, entry) };
}

/** The IndexedDB store where the page has IndexedDB, else one in memory. */
export function previewStoreFor<T>(name: string, read: (value: Readonly<Record<string, unknown>>) => T): PreviewStore<T> {
  return typeof indexedDB === 'undefined' ? memoryPreviewStore<T>() : indexedDbPreviewStore(name, read);
}

export interface PreviewRequest {
  key: string;
  url: string;
  sizeBytes: number;
}

/**
 * Previews made once per file: read from the store, else made (one file at a time, since making
 * one may hold the whole file in memory) and stored, a failure included so that it is not tried
 * again; kept in memory for the page's life. Files over `limit` bytes get `empty`, unstored.
 */
export function onePreviewEach<T>(options: {
  store: PreviewStore<T>;
  limit: number;
  empty: T;
  make(req: PreviewRequest): Promise<T>;
}): { preview(req: PreviewRequest): Promise<T> } {
  const memory = new Map<string, Promise<T>>();
  let chain: Promise<unknown> = Promise.resolve();
  const { store, limit, empty, make } = options;
  return {
    preview(req) {
      const known = memory.get(req.key);
      if (known) return known;
      const entry = (async () => {
        const stored = await store.get(req.key).catch(() => undefined);
        if (stored) return stored;
        if (req.sizeBytes > limit) return empty;
        const made = chain.then(() => make(req).catch(() => empty));
        chain = made;
        const result = await made;
        await store.put(req.key, result).catch(() => {});
        return result;
      })();
      memory.set(req.key, entry);
      return entry;
    },
  };
}
