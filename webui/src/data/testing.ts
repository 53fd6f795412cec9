// Test support: a real replica database in Node (the sync client's Node build on SQLite).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PowerSyncDatabase } from '@powersync/node';
import type { CommonPowerSyncDatabase } from '@powersync/common';
import { appSchema } from './schema';
import type { StoreDatabase } from './database';
import type { Records } from './records';

const TABLES = Object.keys(appSchema.props);

export interface TestDatabase {
  db: CommonPowerSyncDatabase;
  /** Empties every synced table and the upload queue. */
  clear(): Promise<void>;
  /** Writes waiting in the upload queue, oldest first. */
  queued(): Promise<{ op: string; type: string; id: string; data?: Record<string, unknown> }[]>;
  dispose(): Promise<void>;
}

export async function openTestDatabase(): Promise<TestDatabase> {
  const dir = mkdtempSync(join(tmpdir(), 'fq-replica-'));
  const db = new PowerSyncDatabase({
    schema: appSchema,
    database: { dbFilename: 'replica.db', dbLocation: dir },
  });
  await db.init();
  return {
    db,
    async clear() {
      await db.writeTransaction(async (tx) => {
        for (const table of TABLES) await tx.execute(`DELETE FROM ${table}`);
        await tx.execute('DELETE FROM ps_crud');
      });
    },
    async queued() {
      const rows = await db.getAll<{ data: string }>('SELECT data FROM ps_crud ORDER BY id');
      return rows.map((r) => JSON.parse(r.data));
    },
    async dispose() {
      await db.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** Inserts rows (id included) and empties the upload queue afterwards. */
export async function seed(
  db: CommonPowerSyncDatabase,
  rows: Record<string, readonly Record<string, string | number | null | undefined>[]>,
): Promise<void> {
  await db.writeTransaction(async (tx) => {
    for (const [table, list] of Object.entries(rows)) {
      for (const row of list) {
        const entries = Object.entries(row).filter(([, v]) => v !== undefined);
        await tx.execute(
          `INSERT INTO ${table} (${entries.map(([k]) => k).join(', ')}) ` +
            `VALUES (${entries.map(() => '?').join(', ')})`,
          entries.map(([, v]) => v),
        );
      }
    }
    await tx.execute('DELETE FROM ps_crud');
  });
}

/** Waits until the records satisfy `test` (live queries deliver asynchronously). */
export async function until(
  store: { waitFor<T>(test: (r: Records) => T | undefined, ms: number): Promise<T | undefined> },
  test: (r: Records) => boolean,
  ms = 3000,
): Promise<void> {
  const ok = await store.waitFor((r) => (test(r) ? true : undefined), ms);
  if (!ok) throw new Error('records did not reach the expected state');
}

/** A database whose write transactions fail at the first statement matching `pattern`. */
export function failingAt(db: StoreDatabase, pattern: RegExp): StoreDatabase {
  return {
    watchWithCallback: db.watchWithCallback.bind(db),
    execute: db.execute.bind(db),
    getAll: db.getAll.bind(db),
    getOptional: db.getOptional.bind(db),
    writeTransaction: (callback, lockTimeout) =>
      db.writeTransaction((tx) => {
        const failing = new Proxy(tx, {
          get(target, prop, receiver) {
            if (prop !== 'execute') return Reflect.get(target, prop, receiver);
            return (sql: string, params?: unknown[]) =>
              pattern.test(sql)
                ? Promise.reject(new Error(`injected failure: ${sql}`))
                : target.execute(sql, params);
          },
        });
        return callback(failing);
      }, lockTimeout),
  };
}
