import { describe, expect, it, vi } from 'vitest';
import { SESSION_USER_KEY } from './auth';
import { fakeFetch, type Answer } from './fakeFetch';
import { startApp } from './startup';

function storage(entries: Record<string, string> = {}) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    key: () => null,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}

/** A database that holds nothing and records being opened and closed. */
function databases() {
  const opened: string[] = [];
  const closed: string[] = [];
  const open = vi.fn(async (userId: string) => {
    opened.push(userId);
    return {
      watchWithCallback: () => {},
      execute: vi.fn(),
      getAll: vi.fn(async () => []),
      getOptional: vi.fn(),
      writeTransaction: vi.fn(),
      registerListener: () => () => {},
      currentStatus: { connected: false, dataFlowStatus: {} },
      connect: vi.fn(async () => {}),
      disconnect: vi.fn(async () => {}),
      disconnectAndClear: vi.fn(async () => {}),
      close: vi.fn(async () => void closed.push(userId)),
    } as never;
  });
  return { open, opened, closed };
}

const CACHED = JSON.stringify({ id: 'u1', email: 'a@b.c' });

async function start(answer: Answer, stored: Record<string, string>) {
  const s = storage(stored);
  const dbs = databases();
  const started = await startApp({
    storage: s as unknown as Storage,
    userAgent: 'X11; Linux',
    fetch: fakeFetch(answer).fetch,
    openDatabase: dbs.open,
  });
  await Promise.resolve();
  return { started, dbs, s };
}

describe('start-up', () => {
  it('opens the application offline on the cached user, with the database opened once', async () => {
    const { started, dbs } = await start(new TypeError('Failed to fetch'), { [SESSION_USER_KEY]: CACHED });
    expect(started.kind).toBe('signed-in');
    expect(started.kind === 'signed-in' && started.user.id).toBe('u1');
    expect(dbs.opened).toEqual(['u1']);
    expect(dbs.closed).toEqual([]);
  });

  it('shows the signed-out screens on a 401 and closes the database opened ahead', async () => {
    const { started, dbs, s } = await start({ status: 401 }, { [SESSION_USER_KEY]: CACHED });
    expect(started.kind).toBe('signed-out');
    await vi.waitFor(() => expect(dbs.closed).toEqual(['u1']));
    expect(s.map.has(SESSION_USER_KEY)).toBe(false);
  });

  it('opens the database of the user the service names when another one was cached', async () => {
    const { started, dbs } = await start(
      { status: 200, body: '{"user":{"id":"u2","email":"x@y.z"}}' },
      { [SESSION_USER_KEY]: CACHED },
    );
    expect(started.kind === 'signed-in' && started.user.id).toBe('u2');
    expect(dbs.opened).toEqual(['u1', 'u2']);
    expect(dbs.closed).toEqual(['u1']);
  });

  it('opens no database for nobody', async () => {
    const { started, dbs } = await start({ status: 200, body: '{"user":null}' }, {});
    expect(started.kind).toBe('signed-out');
    expect(dbs.opened).toEqual([]);
  });
});
