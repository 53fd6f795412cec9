import { PowerSyncDatabase, Schema, Table, WASQLiteVFS, column } from '@powersync/web';
import { SYNCED_TABLES } from '../../src/tables.js';

// The app's schema, from the table list the service serves.
const schema = new Schema(
  Object.fromEntries(
    Object.entries(SYNCED_TABLES).map(([name, cols]) => [
      name,
      new Table(Object.fromEntries(Object.entries(cols).map(([c, kind]) => [c, kind === 'integer' ? column.integer : column.text]))),
    ]),
  ),
);

interface Result {
  ms?: number;
  /** With ?waitNotes=N: when (Date.now()) the replica first held N notes. */
  reachedAt?: number;
  rows?: number;
  perTable?: Record<string, number>;
  error?: string;
}

declare global {
  interface Window {
    benchResult?: Result;
    /** Set once the first sync is in, while the page stays connected for ?waitNotes=. */
    benchReady?: boolean;
    benchLog?: string[];
  }
}

// With ?trace=1 every message of the client is kept with its time, for finding where time goes.
const log: string[] = [];
window.benchLog = log;
const logger = {
  log(r: { level: number; message: string }) {
    log.push(`${performance.now().toFixed(0)} ${r.level} ${r.message.slice(0, 160)}`);
  },
};

/** ?vfs=: "opfs" (the app's storage, the default), "idb", or any storage name the client knows. */
function pickVfs(name: string | null): WASQLiteVFS {
  if (name === 'idb') return WASQLiteVFS.IDBBatchAtomicVFS;
  const known = Object.values(WASQLiteVFS) as string[];
  return name && known.includes(name) ? (name as WASQLiteVFS) : WASQLiteVFS.OPFSCoopSyncVFS;
}

async function run(): Promise<Result> {
  const q = new URLSearchParams(location.search);
  const endpoint = q.get('endpoint') ?? '';
  const token = q.get('token') ?? '';
  const db = new PowerSyncDatabase({
    schema,
    database: {
      dbFilename: `bench-${Date.now()}.db`,
      vfs: pickVfs(q.get('vfs')),
      enableMultiTabs: false,
      useWebWorker: true,
    },
    ...(q.get('trace') === '1' ? { logger } : {}),
  } as ConstructorParameters<typeof PowerSyncDatabase>[0]);
  await db.init();
  // ?pragma= tries a connection setting, e.g. "synchronous = NORMAL".
  const pragma = q.get('pragma');
  if (pragma) await db.execute(`PRAGMA ${pragma}`);
  const started = performance.now();
  await db.connect({ fetchCredentials: async () => ({ endpoint, token }), uploadData: async () => undefined });
  await db.waitForFirstSync();
  const ms = performance.now() - started;
  const perTable: Record<string, number> = {};
  let rows = 0;
  for (const name of Object.keys(SYNCED_TABLES)) {
    const r = await db.get<{ n: number }>(`SELECT count(*) AS n FROM ${name}`);
    perTable[name] = r.n;
    rows += r.n;
  }
  // ?waitNotes=N keeps the stream open until N notes are in: the driver changes what the
  // account may see (a share accepted) and measures how long the rest takes to arrive.
  const wanted = Number(q.get('waitNotes') ?? 0);
  let reachedAt: number | undefined;
  if (wanted > 0) {
    window.benchReady = true;
    for (;;) {
      const r = await db.get<{ n: number }>('SELECT count(*) AS n FROM notes');
      if (r.n >= wanted) break;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    reachedAt = Date.now();
  }
  await db.disconnect();
  return { ms, rows, perTable, reachedAt };
}

run().then(
  (r) => (window.benchResult = r),
  (e: unknown) => (window.benchResult = { error: String(e) }),
);
