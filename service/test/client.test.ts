import fs from 'node:fs';
import path from 'node:path';
import {
  PowerSyncDatabase, Schema, Table, column, type AbstractPowerSyncDatabase, type PowerSyncBackendConnector,
} from '@powersync/node';
import { Agent, fetch as undiciFetch } from 'undici';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SYNCED_TABLES } from '../src/tables.js';
import { signUp, startTestService, type Account, type TestService } from './helpers.js';

/** The app's local schema, built from the same table list the service serves. */
const schema = new Schema(
  Object.fromEntries(
    Object.entries(SYNCED_TABLES).map(([name, cols]) => [
      name,
      new Table(Object.fromEntries(Object.entries(cols).map(([c, kind]) => [c, kind === 'integer' ? column.integer : column.text]))),
    ]),
  ),
);

let svc: TestService;
beforeAll(async () => {
  svc = await startTestService();
});
afterAll(() => svc.stop());

/** The connector as the app builds it: device registration, token, uploads through the notes routes. */
function connector(account: Account, deviceId: string, log: string[]): PowerSyncBackendConnector {
  return {
    async fetchCredentials() {
      await account.client.call('POST', '/api/devices', { id: deviceId, name: 'App · Linux', platform: 'linux' });
      const t = await account.client.call<{ endpoint: string; token: string; expiresAt: string }>(
        'GET', `/api/powersync/token?device=${deviceId}`,
      );
      if (t.status !== 200) throw new Error(`token ${t.status}`);
      return { endpoint: t.body.endpoint, token: t.body.token, expiresAt: new Date(t.body.expiresAt) };
    },
    async uploadData(db: AbstractPowerSyncDatabase) {
      for (;;) {
        const tx = await db.getNextCrudTransaction();
        if (!tx) return;
        const ops = tx.crud.map((e) => ({ op: e.op, type: e.table, id: e.id, data: e.opData }));
        const res = await account.client.call<{ rejected: unknown[] }>('POST', '/api/sync/upload', { ops });
        if (res.status !== 200) throw new Error(`upload ${res.status}`);
        log.push(`uploaded ${ops.length}, rejected ${res.body.rejected.length}`);
        await tx.complete();
      }
    },
  };
}

async function openClient(name: string): Promise<PowerSyncDatabase> {
  const dir = path.join(svc.dir, 'clients');
  fs.mkdirSync(dir, { recursive: true });
  const dispatcher = new Agent({ connect: { ca: svc.ca } });
  const db = new PowerSyncDatabase({
    schema,
    database: { dbFilename: `${name}.db`, dbLocation: dir },
    remoteOptions: { customFetch: ((url: string, init: RequestInit) => undiciFetch(url, { ...(init as object), dispatcher })) as unknown as typeof fetch },
  });
  await db.init();
  return db;
}

async function until(cond: () => Promise<boolean>, ms = 30000): Promise<void> {
  const end = Date.now() + ms;
  while (!(await cond())) {
    if (Date.now() > end) throw new Error('condition not reached');
    await new Promise((r) => setTimeout(r, 100));
  }
}

describe('the published sync client', () => {
  it('downloads the account, uploads a change and sees it acknowledged on both devices', async () => {
    const ann = await signUp(svc, 'Ann');
    const log: string[] = [];
    const one = await openClient('one');
    const two = await openClient('two');
    try {
      await one.connect(connector(ann, crypto.randomUUID(), log));
      await two.connect(connector(ann, crypto.randomUUID(), log));
      await one.waitForFirstSync();
      await two.waitForFirstSync();

      const notebooks = await one.getAll<{ id: string; name: string; is_default: number }>('SELECT id, name, is_default FROM notebooks');
      expect(notebooks).toEqual([expect.objectContaining({ name: 'Inbox', is_default: 1 })]);
      const profile = await one.getAll<{ id: string }>('SELECT id FROM profiles');
      expect(profile.map((p) => p.id)).toEqual([ann.user.id]);

      const noteId = crypto.randomUUID();
      const now = new Date().toISOString();
      await one.writeTransaction(async (tx) => {
        await tx.execute(
          'INSERT INTO notes (id, owner_id, notebook_id, title, word_count, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
          [noteId, ann.user.id, notebooks[0].id, 'From device one', 3, now, now],
        );
        await tx.execute('INSERT INTO note_updates (id, note_id, owner_id, update_b64, created_by, created_at) VALUES (uuid(), ?, ?, ?, ?, ?)', [
          noteId, ann.user.id, 'AQID', ann.user.id, now,
        ]);
      });

      // Acknowledged: the queue drains and a checkpoint carrying the write checkpoint is applied.
      await until(async () => (await one.getUploadQueueStats()).count === 0 && !one.currentStatus.dataFlowStatus.uploading);
      const applied = async () =>
        (await one.getAll<{ value: number }>("SELECT value FROM ps_kv WHERE key = 'last_applied_checkpoint_request_id'"))[0]?.value ?? 0;
      await until(async () => (await applied()) >= 1);
      expect(log).toContain('uploaded 2, rejected 0');
      expect(svc.app.store.get('notes', noteId)).toMatchObject({ title: 'From device one', word_count: 3 });

      await until(async () => (await two.getAll('SELECT id FROM notes WHERE id = ?', [noteId])).length === 1);
      const row = await two.get<{ title: string; word_count: number }>('SELECT title, word_count FROM notes WHERE id = ?', [noteId]);
      expect(row).toEqual({ title: 'From device one', word_count: 3 });
      expect(await two.getAll('SELECT update_b64 FROM note_updates WHERE note_id = ?', [noteId])).toEqual([{ update_b64: 'AQID' }]);

      // A write the service refuses is acknowledged too, and the service's row wins on the device.
      await two.execute('UPDATE profiles SET display_name = ? WHERE id = ?', ['Renamed', ann.user.id]);
      await two.execute("INSERT INTO note_shares (id, note_id, recipient_id, role, status) VALUES (uuid(), ?, 'x', 'full', 'accepted')", [noteId]);
      await until(async () => (await two.getAll('SELECT id FROM note_shares')).length === 0);
      await until(async () => (await one.getAll("SELECT id FROM profiles WHERE display_name = 'Renamed'")).length === 1);
    } finally {
      await one.disconnectAndClear().catch(() => undefined);
      await two.disconnectAndClear().catch(() => undefined);
      await one.close();
      await two.close();
    }
  }, 90000);
});
