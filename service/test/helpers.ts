import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import type { Config } from '../src/config.js';
import { startService, type RunningService, type ServiceOptions } from '../src/service.js';

export interface TestService extends RunningService {
  dir: string;
  ca: Buffer;
  stop(): Promise<void>;
}

export async function startTestService(overrides: Partial<Config> = {}, options: ServiceOptions = {}): Promise<TestService> {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fq-service-'));
  const svc = await startService({
    dataDir: dir,
    notesPort: 0,
    syncPort: 0,
    downloadsDir: path.join(dir, 'downloads'),
    confirmEmail: false,
    syncTokenTtlSeconds: 3600,
    keepaliveSeconds: 20,
    quiet: true,
    ...overrides,
  }, options);
  return {
    ...svc,
    dir,
    ca: fs.readFileSync(svc.certFile),
    async stop() {
      await svc.close();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

export interface Answer<T = Record<string, unknown>> {
  status: number;
  body: T;
  headers: Headers;
}

/** A caller of the notes routes as the desktop shell makes them: bearer token, JSON bodies. */
export class Client {
  token: string | undefined;
  trust: string | undefined;

  constructor(
    readonly base: string,
    readonly lang = 'en',
  ) {}

  async call<T = Record<string, unknown>>(method: string, p: string, body?: unknown, headers: Record<string, string> = {}): Promise<Answer<T>> {
    const h: Record<string, string> = { 'accept-language': this.lang, ...headers };
    if (this.token) h.authorization = `Bearer ${this.token}`;
    if (body !== undefined) h['content-type'] = 'application/json';
    const res = await fetch(this.base + p, {
      method, headers: h, body: body === undefined ? undefined : JSON.stringify(body), redirect: 'manual',
    });
    const text = await res.text();
    let parsed: unknown = {};
    try {
      parsed = text === '' ? {} : JSON.parse(text);
    } catch {
      parsed = { text };
    }
    return { status: res.status, body: parsed as T, headers: res.headers };
  }

  /** Signs in as the shell does: "native" answers carry the token, which the shell keeps. */
  async signIn(email: string, password: string): Promise<Answer> {
    const headers: Record<string, string> = this.trust ? { 'x-mfa-trust': this.trust } : {};
    const a = await this.call('POST', '/auth/sign-in', { email, password, native: true }, headers);
    this.capture(a);
    return a;
  }

  capture(a: Answer): void {
    if (a.status >= 200 && a.status < 300) {
      if (typeof a.body.token === 'string') this.token = a.body.token;
      if (typeof a.body.trust === 'string') this.trust = a.body.trust;
    }
  }
}

let counter = 0;
export function uniqueEmail(prefix = 'user'): string {
  counter += 1;
  return `${prefix}${counter}-${process.pid}@example.test`;
}

export interface Account {
  client: Client;
  user: { id: string; email: string; name: string };
  email: string;
  password: string;
}

export async function signUp(svc: RunningService, name = 'Ann', lang = 'en'): Promise<Account> {
  const client = new Client(svc.notesUrl, lang);
  const email = uniqueEmail(name.toLowerCase());
  const password = 'correct horse battery';
  const a = await client.call('POST', '/auth/sign-up', { email, password, name, native: true });
  if (a.status !== 200) throw new Error(`sign-up failed: ${a.status} ${JSON.stringify(a.body)}`);
  client.capture(a);
  return { client, user: a.body.user as Account['user'], email, password };
}

/** Registers a device and fetches a sync token, as the app's connector does. */
export async function syncToken(account: Account, deviceId = crypto.randomUUID()): Promise<{ token: string; endpoint: string; deviceId: string }> {
  const reg = await account.client.call('POST', '/api/devices', { id: deviceId, name: 'App · Linux', platform: 'linux' });
  if (reg.status !== 200) throw new Error(`device registration failed: ${reg.status}`);
  const t = await account.client.call<{ token: string; endpoint: string }>('GET', `/api/powersync/token?device=${deviceId}`);
  if (t.status !== 200) throw new Error(`token failed: ${t.status}`);
  return { ...t.body, deviceId };
}

export interface SyncAnswer {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  text: string;
}

/** One request to the sync listener over TLS, trusting only the service's own certificate. */
export function syncRequest(
  svc: TestService, method: string, p: string, opts: { token?: string; body?: unknown; origin?: string; headers?: Record<string, string> } = {},
): Promise<SyncAnswer> {
  return new Promise((resolve, reject) => {
    const headers: Record<string, string> = { ...opts.headers };
    if (opts.token) headers.authorization = `Token ${opts.token}`;
    if (opts.origin) headers.origin = opts.origin;
    if (opts.body !== undefined) headers['content-type'] = 'application/json';
    const req = https.request(svc.syncUrl + p, { method, headers, ca: svc.ca }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (c: string) => (text += c));
      res.on('end', () => resolve({ status: res.statusCode ?? 0, headers: res.headers, text }));
    });
    req.on('error', reject);
    req.end(opts.body === undefined ? undefined : JSON.stringify(opts.body));
  });
}

/** An open sync stream whose lines can be awaited one condition at a time. */
export class StreamReader {
  readonly lines: Record<string, unknown>[] = [];
  status = 0;
  ended = false;
  private waiters: (() => void)[] = [];
  private req: ReturnType<typeof https.request> | undefined;

  static open(svc: TestService, token: string, body: Record<string, unknown> = {}): Promise<StreamReader> {
    const r = new StreamReader();
    return new Promise((resolve, reject) => {
      r.req = https.request(
        svc.syncUrl + '/sync/stream',
        { method: 'POST', headers: { authorization: `Token ${token}`, 'content-type': 'application/json' }, ca: svc.ca },
        (res) => {
          r.status = res.statusCode ?? 0;
          let buf = '';
          res.setEncoding('utf8');
          res.on('data', (c: string) => {
            buf += c;
            let i: number;
            while ((i = buf.indexOf('\n')) >= 0) {
              const line = buf.slice(0, i).trim();
              buf = buf.slice(i + 1);
              if (line) r.lines.push(JSON.parse(line) as Record<string, unknown>);
            }
            r.wake();
          });
          res.on('end', () => {
            r.ended = true;
            r.wake();
          });
          res.on('error', () => undefined);
          resolve(r);
        },
      );
      r.req.on('error', reject);
      r.req.end(JSON.stringify({ buckets: [], include_checksum: true, raw_data: true, client_id: 'test-client', ...body }));
    });
  }

  private wake(): void {
    const w = this.waiters;
    this.waiters = [];
    for (const f of w) f();
  }

  /** Waits until `pred` holds for some line at index >= from; gives that index. */
  async waitFor(pred: (line: Record<string, unknown>) => boolean, from = 0, timeoutMs = 15000): Promise<number> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const i = this.lines.findIndex((l, idx) => idx >= from && pred(l));
      if (i >= 0) return i;
      if (this.ended) throw new Error(`stream ended; lines: ${JSON.stringify(this.lines).slice(0, 2000)}`);
      if (Date.now() > deadline) throw new Error(`timed out; lines: ${JSON.stringify(this.lines).slice(0, 2000)}`);
      await new Promise<void>((resolve) => {
        const t = setTimeout(resolve, Math.max(1, deadline - Date.now()));
        this.waiters.push(() => {
          clearTimeout(t);
          resolve();
        });
      });
    }
  }

  close(): void {
    this.req?.destroy();
  }
}

type Op = { op_id: string; op: string; object_type: string; object_id: string; data?: string; checksum: number };

/**
 * Applies stream lines the way the client does and checks every completed checkpoint's checksums.
 * Gives the rows per table after the last complete checkpoint.
 */
export function replay(lines: Record<string, unknown>[]): Map<string, Map<string, Record<string, unknown>>> {
  const buckets = new Map<string, { expected: number; ops: Map<string, Op>; sum: number }>();
  for (const line of lines) {
    if ('checkpoint' in line) {
      const cp = line.checkpoint as { buckets: { bucket: string; checksum: number }[] };
      const keep = new Set(cp.buckets.map((b) => b.bucket));
      for (const name of [...buckets.keys()]) if (!keep.has(name)) buckets.delete(name);
      for (const b of cp.buckets) {
        const cur = buckets.get(b.bucket) ?? { expected: 0, ops: new Map(), sum: 0 };
        cur.expected = b.checksum;
        buckets.set(b.bucket, cur);
      }
    } else if ('checkpoint_diff' in line) {
      const d = line.checkpoint_diff as { updated_buckets: { bucket: string; checksum: number }[]; removed_buckets: string[] };
      for (const n of d.removed_buckets) buckets.delete(n);
      for (const b of d.updated_buckets) {
        const cur = buckets.get(b.bucket) ?? { expected: 0, ops: new Map(), sum: 0 };
        cur.expected = b.checksum;
        buckets.set(b.bucket, cur);
      }
    } else if ('data' in line) {
      const d = line.data as { bucket: string; data: Op[] };
      const b = buckets.get(d.bucket);
      if (!b) throw new Error(`data for unknown bucket ${d.bucket}`);
      for (const op of d.data) {
        b.sum = (b.sum + op.checksum) % 2 ** 32;
        if (op.op === 'PUT' || op.op === 'REMOVE') b.ops.set(`${op.object_type}/${op.object_id}`, op);
      }
    } else if ('checkpoint_complete' in line) {
      for (const [name, b] of buckets)
        if (b.sum !== b.expected) throw new Error(`checksum mismatch in ${name}: ${b.sum} != ${b.expected}`);
    }
  }
  const rows = new Map<string, Map<string, Record<string, unknown>>>();
  for (const b of buckets.values())
    for (const op of b.ops.values()) {
      if (op.op !== 'PUT') continue;
      if (!rows.has(op.object_type)) rows.set(op.object_type, new Map());
      rows.get(op.object_type)!.set(op.object_id, JSON.parse(op.data!) as Record<string, unknown>);
    }
  return rows;
}

// ---- notes and shares, as the app and the (later) sharing routes write them ------------------

export function defaultNotebookOf(svc: RunningService, a: Account): string {
  return svc.app.store.where('notebooks', 'owner_id', a.user.id).find((r) => r.is_default === 1)!.id;
}

export function noteRowOf(a: Account, notebookId: string, title: string, at = new Date().toISOString()): Record<string, unknown> {
  return {
    owner_id: a.user.id, notebook_id: notebookId, title, snippet: '', plain_text: '', content_bytes: 0, word_count: 0,
    char_count: 0, has_todo_open: 0, has_todo_done: 0, has_encrypted: 0, source: 'app', is_template: 0,
    created_by: a.user.id, updated_by: a.user.id, created_at: at, updated_at: at,
  };
}

export function uploadOps(a: Account, ops: unknown[]): Promise<Answer<{ rejected: { type: string; code: string; id: string }[] }>> {
  return a.client.call('POST', '/api/sync/upload', { ops });
}

/** A share row written straight into the store, as the sharing routes will write it. */
export function seedShare(
  svc: RunningService, kind: 'notebook' | 'note', owner: Account, recipient: Account, target: string, role: string, status = 'accepted',
): string {
  const id = crypto.randomUUID();
  svc.app.store.db.transaction(() =>
    svc.app.store.upsert(kind === 'notebook' ? 'notebook_shares' : 'note_shares', {
      id, [kind === 'notebook' ? 'notebook_id' : 'note_id']: target, owner_id: owner.user.id, recipient_id: recipient.user.id,
      recipient_email: recipient.email, role, status,
    }),
  )();
  return id;
}
