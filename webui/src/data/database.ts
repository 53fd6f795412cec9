// The local database. `openLocalDatabase` loads the sync client on demand (dynamic import),
// so screens shown before sign-in never download it; importing this module is cheap.
import type { CommonPowerSyncDatabase } from '@powersync/common';

/** What the data store needs from the database; the web and the Node clients both provide it. */
export type StoreDatabase = Pick<
  CommonPowerSyncDatabase,
  'watchWithCallback' | 'execute' | 'getAll' | 'getOptional' | 'writeTransaction'
>;

export function databaseFileName(userId: string): string {
  return `notes-${userId}.db`;
}

/** Where a replica lives: files of the origin-private file system, or IndexedDB. */
export type Storage = 'files' | 'indexeddb';

/** What the browser offers, as far as the choice of storage goes. */
export interface StorageFacts {
  /** The origin-private file system exists (`navigator.storage.getDirectory`). */
  files: boolean;
  /** Names of this origin's IndexedDB databases, or undefined when the browser cannot list them. */
  indexedDbNames: readonly string[] | undefined;
}

/**
 * Files by default: a bulk download into them costs a third of the CPU that IndexedDB costs
 * (each page written is an IndexedDB record there). A replica that already lives in IndexedDB
 * stays there, so that changes not yet uploaded are never left behind; so does everything when
 * the browser has no file system for the origin or cannot say which databases exist.
 */
export function chooseStorage(fileName: string, facts: StorageFacts): Storage {
  if (!facts.files || facts.indexedDbNames === undefined) return 'indexeddb';
  return facts.indexedDbNames.includes(fileName) ? 'indexeddb' : 'files';
}

async function storageFacts(): Promise<StorageFacts> {
  const files = typeof navigator !== 'undefined' && typeof navigator.storage?.getDirectory === 'function';
  let indexedDbNames: string[] | undefined;
  try {
    if (typeof indexedDB !== 'undefined' && typeof indexedDB.databases === 'function') {
      indexedDbNames = (await indexedDB.databases()).flatMap((d) => (d.name ? [d.name] : []));
    }
  } catch {
    indexedDbNames = undefined;
  }
  return { files, indexedDbNames };
}

/**
 * Opens the user's replica in a dedicated worker: temporary tables in memory, single-window
 * mode (the shared-worker path fails in the desktop WebView), no encryption key. Storage as
 * `chooseStorage` decides; if the file system cannot be opened after all, IndexedDB is used.
 */
export async function openLocalDatabase(userId: string): Promise<CommonPowerSyncDatabase> {
  const [web, { appSchema }, facts] = await Promise.all([
    import('@powersync/web'),
    import('./schema'),
    storageFacts(),
  ]);
  const fileName = databaseFileName(userId);
  const open = async (storage: Storage) => {
    const db = new web.PowerSyncDatabase({
      schema: appSchema,
      database: {
        dbFilename: fileName,
        vfs: storage === 'files' ? web.WASQLiteVFS.OPFSCoopSyncVFS : web.WASQLiteVFS.IDBBatchAtomicVFS,
        temporaryStorage: web.TemporaryStorageOption.MEMORY,
        enableMultiTabs: false,
        useWebWorker: true,
      },
    });
    try {
      await db.init();
      // The files stay locked by this page's worker until it is gone; closing on the way out
      // lets a reload open them at once instead of waiting for the old worker's teardown.
      const release = (event: PageTransitionEvent) => {
        if (!event.persisted) void db.close();
      };
      if (typeof addEventListener === 'function') addEventListener('pagehide', release, { once: true });
      return db;
    } catch (error) {
      await db.close().catch(() => undefined);
      throw error;
    }
  };
  const storage = chooseStorage(fileName, facts);
  if (storage === 'indexeddb') return open('indexeddb');
  try {
    return await open('files');
  } catch (error) {
    console.warn('[database] file storage unavailable, using IndexedDB:', error);
    return open('indexeddb');
  }
}
