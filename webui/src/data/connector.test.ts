import { describe, expect, it, vi } from 'vitest';
import { ApiError, createServiceClient } from './api';
import { createConnector, type UploadQueue } from './connector';
import { deviceIdentity } from './device';
import { fakeFetch, type Answer } from './fakeFetch';

function setup(...answers: Answer[]) {
  const { fetch, calls } = fakeFetch(...answers);
  const stored = new Map<string, string>();
  let n = 0;
  const device = deviceIdentity(
    'u1',
    {
      getItem: (k) => stored.get(k) ?? null,
      setItem: (k, v) => void stored.set(k, v),
      removeItem: (k) => void stored.delete(k),
    },
    'X11; Linux',
    () => `dev-${++n}`,
  );
  const control = { fatal: vi.fn(), rejected: vi.fn(), moved: vi.fn() };
  const log = { warn: vi.fn() };
  const connector = createConnector({ client: createServiceClient('sync', { fetch }), device, control, log });
  const paths = () => calls.map((c) => `${c.init.method} ${c.url}`);
  return { connector, control, log, calls, paths, stored, device };
}

const TOKEN = { status: 200, body: '{"endpoint":"https://127.0.0.1:8788/","token":"t1","expiresAt":"2026-12-14T13:00:00Z"}' };

describe('credentials', () => {
  it('registers the device once per start, then fetches a token', async () => {
    const { connector, paths, calls } = setup({ status: 200, body: '{}' }, TOKEN);
    expect(await connector.fetchCredentials()).toEqual({
      endpoint: 'https://127.0.0.1:8788',
      token: 't1',
      expiresAt: new Date('2026-12-14T13:00:00Z'),
    });
    expect(JSON.parse(calls[0]!.init.body as string)).toEqual({ id: 'dev-1', name: 'App · Linux', platform: 'linux' });
    await connector.fetchCredentials();
    expect(paths()).toEqual([
      'POST /api/devices',
      'GET /api/powersync/token?device=dev-1',
      'GET /api/powersync/token?device=dev-1',
    ]);
  });

  it('takes a new id once when the id is taken', async () => {
    const { connector, paths, stored } = setup({ status: 409, body: '{"error":"device_taken"}' }, { status: 200 }, TOKEN);
    await connector.fetchCredentials();
    expect(paths()).toEqual(['POST /api/devices', 'POST /api/devices', 'GET /api/powersync/token?device=dev-2']);
    expect(stored.get('notes:device-id:u1')).toBe('dev-2');
  });

  it('fails the fetch on a second 409', async () => {
    const { connector, control } = setup({ status: 409, body: '{"error":"device_taken"}' });
    await expect(connector.fetchCredentials()).rejects.toMatchObject({ status: 409 });
    expect(control.fatal).not.toHaveBeenCalled();
  });

  it.each([401, 403])('stops the sync on %d and returns no credentials', async (status) => {
    const { connector, control } = setup({ status: 200 }, { status, body: '{"error":"x"}' });
    expect(await connector.fetchCredentials()).toBeNull();
    expect(control.fatal).toHaveBeenCalledWith(expect.objectContaining({ status }));
  });

  it('lets other failures through for the client to retry', async () => {
    const { connector, control } = setup({ status: 200 }, { status: 503, body: '{"error":"offline"}' });
    await expect(connector.fetchCredentials()).rejects.toBeInstanceOf(ApiError);
    expect(control.fatal).not.toHaveBeenCalled();
  });
});

/** An upload queue of transactions (numbered from 1), each acknowledged by complete(). */
function queue(transactions: { op: string; table: string; id: string; opData?: Record<string, unknown> }[][]) {
  const left = transactions.map((crud, i) => ({ crud, done: false, number: i + 1 }));
  const db: UploadQueue = {
    async getClientId() {
      return 'db1';
    },
    async getNextCrudTransaction() {
      const next = left.find((t) => !t.done);
      if (!next) return null;
      return {
        crud: next.crud as never,
        transactionId: next.number,
        complete: async () => {
          next.done = true;
        },
      };
    },
  };
  return { db, left: () => left.filter((t) => !t.done).map((t) => t.crud[0]!.id) };
}

const bodies = (calls: { init: RequestInit }[]) =>
  calls.map((c) => JSON.parse(c.init.body as string) as { ops: { id: string }[]; upload_id: string; device: string });

describe('uploads', () => {
  it('sends one batch per transaction, in order, with data as recorded and an identity', async () => {
    const { connector, calls } = setup({ status: 200, body: '{"rejected":[]}' });
    const q = queue([
      [
        { op: 'PUT', table: 'notes', id: 'n1', opData: { title: '' } },
        { op: 'PATCH', table: 'notes', id: 'n1', opData: { title: 'A' } },
      ],
      [{ op: 'DELETE', table: 'tags', id: 't1' }],
    ]);
    await connector.uploadData(q.db);
    expect(calls.map((c) => JSON.parse(c.init.body as string))).toEqual([
      {
        ops: [
          { op: 'PUT', type: 'notes', id: 'n1', data: { title: '' } },
          { op: 'PATCH', type: 'notes', id: 'n1', data: { title: 'A' } },
        ],
        device: 'dev-1',
        upload_id: 'db1:1',
      },
      { ops: [{ op: 'DELETE', type: 'tags', id: 't1' }], device: 'dev-1', upload_id: 'db1:2' },
    ]);
    expect(q.left()).toEqual([]);
  });

  it('sends a transaction again under the same identity after a failure', async () => {
    const { connector, calls } = setup(new TypeError('Failed to fetch'), { status: 200, body: '{}' });
    const q = queue([[{ op: 'PUT', table: 'notes', id: 'n1', opData: {} }]]);
    await expect(connector.uploadData(q.db)).rejects.toBeDefined();
    await connector.uploadData(q.db);
    expect(bodies(calls).map((b) => b.upload_id)).toEqual(['db1:1', 'db1:1']);
    expect(q.left()).toEqual([]);
  });

  it('reports refused and moved entries and acknowledges them', async () => {
    const { connector, control, log } = setup({
      status: 200,
      body: JSON.stringify({
        rejected: [{ op: 'PUT', type: 'notes', id: 'n1', code: 'forbidden' }, { type: 'notes', code: 'forbidden' }],
        moved: [{ op: 'PUT', type: 'notes', id: 'n2', code: 'notebook_deleted', notebook_id: 'b1' }, { type: 'notes' }],
      }),
    });
    const q = queue([[{ op: 'PUT', table: 'notes', id: 'n1', opData: {} }]]);
    await connector.uploadData(q.db);
    expect(control.rejected).toHaveBeenCalledWith([
      { op: 'PUT', type: 'notes', id: 'n1', code: 'forbidden' },
      { type: 'notes', code: 'forbidden' },
    ]);
    expect(control.moved).toHaveBeenCalledWith([{ type: 'notes', id: 'n2', code: 'notebook_deleted', notebookId: 'b1' }]);
    expect(log.warn).toHaveBeenCalledWith('[sync] rejected', ['notes:forbidden', 'notes:forbidden']);
    expect(q.left()).toEqual([]);
  });

  it('drops only the batch the service calls invalid, and says so', async () => {
    const { connector, control, log } = setup({ status: 400, body: '{"error":"bad_batch"}' }, { status: 200, body: '{}' });
    const q = queue([[{ op: 'PUT', table: 'notes', id: 'bad' }], [{ op: 'PUT', table: 'notes', id: 'good' }]]);
    await connector.uploadData(q.db);
    expect(log.warn).toHaveBeenCalledWith('[sync] invalid batch discarded', 'bad_batch');
    expect(control.rejected).toHaveBeenCalledWith([{ op: 'PUT', type: 'notes', id: 'bad', code: 'bad_batch' }]);
    expect(q.left()).toEqual([]);
  });

  it('sends a transaction too large for the service in ordered parts, each under its own identity', async () => {
    const { connector, calls, control } = setup(
      { status: 413, body: '{"error":"too_large"}' }, // 5 writes
      { status: 413, body: '{"error":"too_large"}' }, // first 3
      { status: 200, body: '{}' }, // first 2
      { status: 413, body: '{"error":"too_large"}' }, // the third alone: refused for good
      { status: 200, body: '{}' }, // last 2
      { status: 200, body: '{}' }, // the next transaction
    );
    const q = queue([
      ['a', 'b', 'c', 'd', 'e'].map((id) => ({ op: 'PUT', table: 'tags', id, opData: {} })),
      [{ op: 'PUT', table: 'tags', id: 'next', opData: {} }],
    ]);
    await connector.uploadData(q.db);
    expect(bodies(calls).map((b) => [b.upload_id, b.ops.map((o) => o.id).join('')])).toEqual([
      ['db1:1', 'abcde'],
      ['db1:1/0-3', 'abc'],
      ['db1:1/0-2', 'ab'],
      ['db1:1/2-3', 'c'],
      ['db1:1/3-5', 'de'],
      ['db1:2', 'next'],
    ]);
    expect(control.rejected).toHaveBeenCalledWith([{ op: 'PUT', type: 'tags', id: 'c', code: 'too_large' }]);
    expect(q.left()).toEqual([]);
  });

  it.each([
    ['a server failure', { status: 500 }],
    ['the shell offline', { status: 503, body: '{"error":"offline","message":"No connection to the server"}' }],
    ['no answer', new TypeError('Failed to fetch')],
  ])('keeps the transaction at the head of the queue on %s', async (_, answer) => {
    const { connector } = setup(answer);
    const q = queue([[{ op: 'PUT', table: 'notes', id: 'n1' }], [{ op: 'PUT', table: 'notes', id: 'n2' }]]);
    await expect(connector.uploadData(q.db)).rejects.toBeDefined();
    expect(q.left()).toEqual(['n1', 'n2']);
  });
});
