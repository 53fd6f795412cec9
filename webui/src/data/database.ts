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

/**
 * Opens the user's replica: IndexedDB through the batch-atomic file system in a dedicated
 * worker, temporary tables in memory, single-window mode (the shared-worker path fails in
 * the desktop WebView), no encryption key.
 */
export async function openLocalDatabase(userId: string): Promise<CommonPowerSyncDatabase> {
  const [web, { appSchema }] = await Promise.all([import('@powersync/web'), import('./schema')]);
  const db = new web.PowerSyncDatabase({
    schema: appSchema,
    database: {
      dbFilename: databaseFileName(userId),
      vfs: web.WASQLiteVFS.IDBBatchAtomicVFS,
      temporaryStorage: web.TemporaryStorageOption.MEMORY,
      enableMultiTabs: false,
      useWebWorker: true,
    },
  });
  await db.init();
  return db;
}
