// The reference service as a child process that can be stopped politely (SIGTERM) or killed
// (SIGKILL) and started again on the same ports and data, as a server machine would restart.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import Database from 'better-sqlite3';
import { appSchema } from '../schema';

const serviceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../../service');

/** The user's rows of every synced table, by table and id, with all columns. */
export type Rows = Map<string, Map<string, Record<string, unknown>>>;

const OWNER_COLUMN: Record<string, string> = { preferences: 'user_id', reminders: 'user_id', profiles: 'id' };

export class ReferenceService {
  readonly dir = mkdtempSync(path.join(tmpdir(), 'fq-soak-'));
  notes = '';
  sync = '';
  private child: ChildProcess | undefined;
  private ports = { notes: '0', sync: '0' };

  get running(): boolean {
    return this.child !== undefined;
  }

  get ca(): Buffer {
    return readFileSync(path.join(this.dir, 'tls', 'cert.pem'));
  }

  async start(): Promise<void> {
    const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts'], {
      cwd: serviceDir,
      env: {
        ...process.env,
        SERVICE_PORT: this.ports.notes,
        SYNC_PORT: this.ports.sync,
        SERVICE_DATA: this.dir,
        SERVICE_QUIET: '1',
        SYNC_KEEPALIVE: '2',
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stderr = '';
    child.stderr!.on('data', (chunk: Buffer) => (stderr = (stderr + chunk.toString()).slice(-4000)));
    const lines: string[] = [];
    await new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the service did not start:\n${stderr}`)), 60_000);
      child.once('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`the service exited with ${code}:\n${stderr}`));
      });
      createInterface({ input: child.stdout! }).on('line', (line) => {
        lines.push(line);
        if (lines.length === 2) {
          clearTimeout(timer);
          child.removeAllListeners('exit');
          resolve();
        }
      });
    });
    this.notes = lines.find((l) => l.startsWith('notes: '))!.slice(7);
    this.sync = lines.find((l) => l.startsWith('sync: '))!.slice(6);
    this.ports = { notes: new URL(this.notes).port, sync: new URL(this.sync).port };
    this.child = child;
  }

  /** Ends the process (SIGTERM: it closes its streams and database; SIGKILL: it just dies). */
  async stop(signal: 'SIGTERM' | 'SIGKILL' = 'SIGTERM'): Promise<void> {
    const child = this.child;
    if (!child) return;
    this.child = undefined;
    if (child.exitCode !== null || child.signalCode !== null) return;
    await new Promise<void>((resolve) => {
      const force = setTimeout(() => child.kill('SIGKILL'), 10_000);
      child.once('exit', () => {
        clearTimeout(force);
        resolve();
      });
      child.kill(signal);
    });
  }

  private read<T>(use: (db: Database.Database) => T): T {
    const db = new Database(path.join(this.dir, 'service.db'), { readonly: true, fileMustExist: true });
    try {
      return use(db);
    } finally {
      db.close();
    }
  }

  /** What the service holds for a user, table by table. */
  rows(userId: string): Rows {
    return this.read((db) => {
      const out: Rows = new Map();
      for (const table of Object.keys(appSchema.props)) {
        const column = OWNER_COLUMN[table] ?? 'owner_id';
        const list = db.prepare(`SELECT * FROM ${table} WHERE ${column} = ?`).all(userId) as Record<string, unknown>[];
        out.set(table, new Map(list.map((r) => [String(r.id), r])));
      }
      return out;
    });
  }

  /** Tags merged into a namesake: merged-away id → id kept. */
  tagMerges(): Map<string, string> {
    return this.read(
      (db) =>
        new Map(
          (db.prepare('SELECT from_id, into_id FROM tag_merges').all() as { from_id: string; into_id: string }[]).map(
            (r) => [r.from_id, r.into_id],
          ),
        ),
    );
  }

  /** What the service's change log says of a row: its ops in order ("PUT", "REMOVE", "MOVE" for a
   *  superseded one), for telling why a row is missing. */
  history(objectId: string): string {
    return this.read((db) =>
      (db.prepare('SELECT op_id, op FROM ops WHERE object_id = ? ORDER BY op_id').all(objectId) as { op_id: number; op: string }[])
        .map((o) => `${o.op}@${o.op_id}`)
        .join(' '),
    );
  }

  async dispose(): Promise<void> {
    await this.stop('SIGTERM');
    rmSync(this.dir, { recursive: true, force: true });
  }
}
