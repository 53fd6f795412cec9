// The session token and the MFA trust value stay in the host: after signing in with a second
// factor on a remembered device, working, signing out and in again (the trust value then
// spares the code), neither value appears in anything the page can read or sent or received,
// nor in the host's output or in its folders outside the two protected fallback files.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createNote, PASSWORD, signIn, syncIndicatorText, waitForApp, waitForSignInPage } from './app';
import { createAccount, enableSecondFactor, newEmail } from './service';
import { startStack, type Device, type Stack } from './stack';

const IDENTIFIER = 'app.fernquill.desktop';

let stack: Stack;
let device: Device;
let traffic: string[];

beforeAll(async () => {
  stack = await startStack();
  device = await stack.device();
  traffic = recordTraffic(device.context);
});
afterAll(async () => {
  await stack?.stop();
});

/** Every request and answer of the context, any origin, with headers and bodies; socket frames. */
function recordTraffic(context: BrowserContext): string[] {
  const seen: string[] = [];
  context.on('request', (request) => {
    request.allHeaders().then(
      (headers) => seen.push(`> ${request.method()} ${request.url()} ${JSON.stringify(headers)} ${request.postData() ?? ''}`),
      () => {},
    );
  });
  context.on('response', (response) => {
    Promise.all([response.allHeaders(), response.body().catch(() => Buffer.alloc(0))]).then(
      ([headers, body]) => seen.push(`< ${response.status()} ${response.url()} ${JSON.stringify(headers)} ${body.toString('latin1')}`),
      () => {},
    );
  });
  context.on('page', (page) => watchSockets(page, seen));
  for (const page of context.pages()) watchSockets(page, seen);
  return seen;
}

function watchSockets(page: Page, seen: string[]): void {
  page.on('websocket', (socket) => {
    seen.push(`ws ${socket.url()}`);
    const frame = (data: { payload: string | Buffer }) =>
      seen.push(typeof data.payload === 'string' ? data.payload : data.payload.toString('latin1'));
    socket.on('framesent', frame);
    socket.on('framereceived', frame);
  });
}

/** Everything a script of the page can read: both storages, cookies, IndexedDB, caches, OPFS. */
async function pageStorage(page: Page): Promise<string> {
  return page.evaluate(async () => {
    const out: string[] = [JSON.stringify({ ...localStorage }), JSON.stringify({ ...sessionStorage }), document.cookie];
    const bytes = (buffer: ArrayBuffer) => Array.from(new Uint8Array(buffer), (b) => String.fromCharCode(b)).join('');
    const flatten = async (value: unknown, depth = 0): Promise<string> => {
      if (depth > 20 || value === null || value === undefined) return String(value);
      if (typeof value !== 'object') return String(value);
      if (value instanceof ArrayBuffer) return bytes(value);
      if (ArrayBuffer.isView(value)) return bytes(value.buffer.slice(value.byteOffset, value.byteOffset + value.byteLength) as ArrayBuffer);
      if (value instanceof Blob) return bytes(await value.arrayBuffer());
      if (value instanceof Map) return flatten([...value.entries()], depth + 1);
      if (value instanceof Set) return flatten([...value.values()], depth + 1);
      const parts: string[] = [];
      for (const [k, v] of Object.entries(value)) parts.push(`${k}=${await flatten(v, depth + 1)}`);
      return parts.join(' ');
    };
    const request = <T>(r: IDBRequest<T>) =>
      new Promise<T>((resolve, reject) => {
        r.onsuccess = () => resolve(r.result);
        r.onerror = () => reject(r.error);
      });
    const databases = await indexedDB.databases();
    out.push(`indexeddb: ${databases.map((d) => d.name).join(',')}`);
    for (const { name } of databases) {
      if (!name) continue;
      const db = await request(indexedDB.open(name));
      for (const store of Array.from(db.objectStoreNames)) {
        const objects = db.transaction(store, 'readonly').objectStore(store);
        out.push(await flatten(await request(objects.getAllKeys())));
        out.push(await flatten(await request(objects.getAll())));
      }
      db.close();
    }
    if ('caches' in self) {
      for (const name of await caches.keys()) {
        const cache = await caches.open(name);
        for (const key of await cache.keys()) {
          const answer = await cache.match(key);
          out.push(key.url, answer ? bytes(await answer.arrayBuffer()) : '');
        }
      }
    }
    if (navigator.storage?.getDirectory) {
      // A file still held by a worker cannot be read: say so rather than wait for ever.
      const read = (file: FileSystemFileHandle) =>
        Promise.race([
          file.getFile().then(async (f) => bytes(await f.arrayBuffer())),
          new Promise<string>((resolve) => setTimeout(() => resolve(`UNREADABLE ${file.name}`), 10_000)),
        ]).catch((e: unknown) => `UNREADABLE ${file.name}: ${String(e)}`);
      const walk = async (dir: FileSystemDirectoryHandle): Promise<void> => {
        const entries = (dir as unknown as { values(): AsyncIterable<FileSystemHandle> }).values();
        for await (const entry of entries) {
          out.push(entry.name);
          if (entry.kind === 'file') out.push(await read(entry as FileSystemFileHandle));
          else await walk(entry as FileSystemDirectoryHandle);
        }
      };
      await walk(await navigator.storage.getDirectory());
    }
    return out.join('\n');
  });
}

/** The host's files, by path, except the protected fallback files that are the secrets' home. */
function hostFiles(folders: { data: string; cache: string }): Map<string, string> {
  const home = new Set([path.join(folders.data, IDENTIFIER, 'session'), path.join(folders.data, IDENTIFIER, 'mfa-trust')]);
  const files = new Map<string, string>();
  const walk = (dir: string) => {
    let names: string[] = [];
    try {
      names = readdirSync(dir);
    } catch {
      return;
    }
    for (const name of names) {
      const file = path.join(dir, name);
      if (statSync(file).isDirectory()) walk(file);
      else if (!home.has(file)) files.set(file, readFileSync(file).toString('latin1'));
    }
  };
  walk(folders.data);
  walk(folders.cache);
  return files;
}

/** Where each secret turns up, as it stands or URL-encoded. */
function occurrences(secrets: string[], places: Record<string, string>): string[] {
  const found: string[] = [];
  for (const secret of secrets)
    for (const [place, text] of Object.entries(places))
      if (text.includes(secret) || text.includes(encodeURIComponent(secret))) found.push(place);
  return found;
}

describe('secrets', () => {
  // Two sign-ins, a note, two syncs and a reload on a busy machine.
  it('never leave the host', { timeout: 180_000 }, async () => {
    const email = newEmail('secrets');
    const cookie = await createAccount(stack.notes, email, PASSWORD);
    const [recovery] = await enableSecondFactor(stack.notes, cookie);
    const { page, origin } = device;

    await signIn(page, origin, email);
    await page.getByLabel('Sign-in code').fill(recovery!);
    await page.getByLabel('Remember this device for 30 days').check();
    await page.getByRole('button', { name: 'Continue' }).click();
    await waitForApp(page);
    const firstToken = device.sessionToken();
    const trust = device.trustValue();
    expect(firstToken, 'the host keeps the session').toBeTruthy();
    expect(trust, 'the host keeps the trust value of the remembered device').toBeTruthy();

    await createNote(page, 'Nothing secret here');
    await expect.poll(() => syncIndicatorText(page), { timeout: 30_000 }).toBe('Synced');
    await page.reload();
    await waitForApp(page);

    // Signing in again on the remembered device asks for no code: the host sent the trust value.
    await page.getByRole('button', { name: 'Tester' }).click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await waitForSignInPage(page);
    await signIn(page, origin, email);
    await waitForApp(page);
    const secondToken = device.sessionToken();
    expect(secondToken).toBeTruthy();
    expect(secondToken).not.toBe(firstToken);
    await expect.poll(() => syncIndicatorText(page), { timeout: 30_000 }).toBe('Synced');

    // The local database lives in files its worker holds open; a page of the origin whose
    // scripts do not run reads the same storage once the application's page is gone.
    await page.close();
    const reader = await device.context.newPage();
    await reader.route('**/assets/**', (route) => route.abort());
    await reader.goto(`${origin}/`);

    const secrets = [firstToken!, secondToken!, trust!];
    // The search finds the secrets where they do belong.
    const home = path.join(device.folders.data, IDENTIFIER);
    expect(
      occurrences(secrets, {
        session: readFileSync(path.join(home, 'session'), 'latin1'),
        'mfa-trust': readFileSync(path.join(home, 'mfa-trust'), 'latin1'),
      }),
    ).toEqual(['session', 'mfa-trust']);

    const storage = await pageStorage(reader);
    expect(storage).toContain('indexeddb: ');
    expect(storage).not.toContain('UNREADABLE');
    expect(storage, 'the local database was read').toContain('Nothing secret here');
    expect(traffic.join('\n')).toContain('/auth/sign-in');
    const cookies = JSON.stringify(await device.context.cookies());
    const files = hostFiles(device.folders);
    expect(existsSync(path.join(device.folders.cache, IDENTIFIER, 'blobs')), 'the cache folder was searched').toBe(true);
    expect(traffic.length).toBeGreaterThan(20);
    expect(
      occurrences(secrets, {
        'page storage': storage,
        'browser cookies': cookies,
        'requests and answers': traffic.join('\n'),
        'host output': device.log(),
        ...Object.fromEntries(files),
      }),
    ).toEqual([]);
  });
});
