import { describe, expect, it, vi } from 'vitest';
import { SESSION_USER_KEY } from './auth';
import { fakeFetch, type Answer } from './fakeFetch';
import { FIRST_LIST_KEY, parseFirstList, serializeFirstList } from './listCache';
import { startApp, type Started } from './startup';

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

/** A database that holds nothing and records being opened and closed; it opens once `gate`
 *  resolves (or fails with it). */
function databases(gate: Promise<void> = Promise.resolve()) {
  const opened: string[] = [];
  const closed: string[] = [];
  const open = vi.fn(async (userId: string) => {
    opened.push(userId);
    await gate;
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

async function start(answer: Answer, stored: Record<string, string>, gate?: Promise<void>) {
  const s = storage(stored);
  const dbs = databases(gate);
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

  it('keeps the cached user and asks about the keyring when the saved sign-in is locked in it', async () => {
    const { started, dbs, s } = await start(
      { status: 423, body: '{"error":"keyring_locked","message":"locked"}' },
      { [SESSION_USER_KEY]: CACHED },
    );
    expect(started.kind).toBe('keyring-locked');
    expect(s.map.get(SESSION_USER_KEY)).toBe(CACHED);
    await vi.waitFor(() => expect(dbs.closed).toEqual(['u1']));
  });

  // While the keyring's prompt is up the shell holds the session's requests: the start goes on
  // with the user seen last and starts anew only when the answer differs from it.
  it.each<[string, Answer, boolean]>([
    ['unlocked, same user', { status: 200, body: '{"user":{"id":"u1","email":"a@b.c"}}' }, false],
    ['prompt dismissed', { status: 423, body: '{"error":"keyring_locked","message":"locked"}' }, true],
    ['nobody signed in after all', { status: 200, body: '{"user":null}' }, true],
    ['another user', { status: 200, body: '{"user":{"id":"u2","email":"x@y.z"}}' }, true],
  ])('starts on the kept user while the keyring asks: %s', async (_, answer, reloads) => {
    let answerSession: () => void = () => {};
    const held = new Promise<void>((resolve) => (answerSession = resolve));
    const fetch = vi.fn(async (url: string | URL | Request) => {
      if (String(url).includes('/_shell/session')) return new Response('{"state":"waiting"}');
      await held;
      if (answer instanceof Error) throw answer;
      return new Response(answer.body ?? '', { status: answer.status });
    });
    const reload = vi.fn();
    const started = await startApp({
      storage: storage({ [SESSION_USER_KEY]: CACHED }) as unknown as Storage,
      userAgent: 'X11; Linux',
      fetch: fetch as unknown as typeof globalThis.fetch,
      openDatabase: databases().open,
      reload,
    });
    expect(started.kind === 'signed-in' && started.user.id).toBe('u1');
    answerSession();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(reload).toHaveBeenCalledTimes(reloads ? 1 : 0);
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

function gate() {
  let open: () => void = () => {};
  let fail: (error: Error) => void = () => {};
  const promise = new Promise<void>((resolve, reject) => {
    open = resolve;
    fail = reject;
  });
  return { promise, open, fail };
}

const KEPT_U1 = serializeFirstList('u1', [
  { id: 'n1', title: 'Kept', snippet: '', updatedAt: '2025-01-02' },
  { id: 'n2', title: 'Also kept', snippet: '', updatedAt: '2025-01-01' },
]);
const U1 = { status: 200, body: '{"user":{"id":"u1","email":"a@b.c"}}' };

function signedIn(started: Started) {
  if (started.kind !== 'signed-in') throw new Error(`started ${started.kind}`);
  return started;
}

/** Whether the promise is still pending after the start's other steps had their turn. */
async function pending(promise: Promise<unknown>): Promise<boolean> {
  let settled = false;
  void promise.then(
    () => (settled = true),
    () => (settled = true),
  );
  await new Promise((resolve) => setTimeout(resolve, 20));
  return !settled;
}

describe('start-up with the first list kept from the last start', () => {
  it('shows the kept list before the database is open, then the database list in its place', async () => {
    const db = gate();
    const { started, s } = await start(U1, { [SESSION_USER_KEY]: CACHED, [FIRST_LIST_KEY]: KEPT_U1 }, db.promise);
    const app = signedIn(started);
    expect(app.store.getSnapshot()).toMatchObject({ listCached: true, notesLoaded: false });
    expect(app.store.getSnapshot().notePreview!.map((n) => n.id)).toEqual(['n1', 'n2']);
    expect(await pending(app.ready)).toBe(true);

    db.open();
    await app.ready;
    // The database holds no notes: its empty list replaces the kept one, and is kept next.
    await vi.waitFor(() => expect(app.store.getSnapshot()).toMatchObject({ listCached: false, notePreview: [] }));
    await vi.waitFor(() => expect(parseFirstList(s.map.get(FIRST_LIST_KEY) ?? null, 'u1')).toEqual([]));
    app.store.close();
  });

  it('waits for the database as before when nothing is kept', async () => {
    const db = gate();
    const s = storage({ [SESSION_USER_KEY]: CACHED });
    const starting = startApp({
      storage: s as unknown as Storage,
      userAgent: 'X11; Linux',
      fetch: fakeFetch(U1).fetch,
      openDatabase: databases(db.promise).open,
    });
    expect(await pending(starting)).toBe(true);
    db.open();
    const app = signedIn(await starting);
    expect(app.store.getSnapshot().listCached).toBe(false);
    app.store.close();
  });

  it.each<[string, Answer, string]>([
    ['another user signs in', { status: 200, body: '{"user":{"id":"u2","email":"x@y.z"}}' }, 'signed-in'],
    ['the session has ended', { status: 401 }, 'signed-out'],
    ['nobody is signed in', { status: 200, body: '{"user":null}' }, 'signed-out'],
  ])('removes the kept list when %s', async (_, answer, kind) => {
    const { started, s } = await start(answer, { [SESSION_USER_KEY]: CACHED, [FIRST_LIST_KEY]: KEPT_U1 });
    expect(started.kind).toBe(kind);
    expect(s.map.has(FIRST_LIST_KEY)).toBe(false);
    if (started.kind === 'signed-in') {
      expect(started.store.getSnapshot().listCached).toBe(false);
      started.store.close();
    }
  });

  it('removes the kept list on sign-out', async () => {
    const { started, s } = await start(U1, { [SESSION_USER_KEY]: CACHED, [FIRST_LIST_KEY]: KEPT_U1 });
    const app = signedIn(started);
    await app.ready;
    await app.auth.signOut(false);
    expect(s.map.has(FIRST_LIST_KEY)).toBe(false);
    expect(s.map.has(SESSION_USER_KEY)).toBe(false);
    app.store.close();
  });

  it('reports a database that cannot be opened after the screens started', async () => {
    const db = gate();
    const { started } = await start(U1, { [SESSION_USER_KEY]: CACHED, [FIRST_LIST_KEY]: KEPT_U1 }, db.promise);
    const app = signedIn(started);
    db.fail(new Error('no storage'));
    await expect(app.ready).rejects.toThrow('no storage');
    await expect(app.sync.flushBeforeSignOut()).rejects.toThrow('no storage');
    app.store.close();
  });
});
