import type { IncomingMessage, ServerResponse } from 'node:http';
import type { App } from '../app.js';
import { HttpError, nowSeconds, readJson, sendError, sendJson, type Ctx } from '../http.js';
import { langOf } from '../i18n.js';
import { tokenHash } from '../secrets.js';
import type { Bucket, OpRow } from './store.js';

const OPS_PER_LINE = 1000;
const ALLOWED_HEADERS = 'authorization, content-type, x-user-agent';

/** Origins of the app's page: the desktop window and the devhost on any port. Nobody else. */
export function allowedOrigin(origin: string | undefined): boolean {
  if (origin === undefined) return false;
  return origin === 'fernquill://localhost' || /^http:\/\/fernquill\.localhost(:\d{1,5})?$/.test(origin);
}

function corsHeaders(req: IncomingMessage): Record<string, string> {
  const origin = req.headers.origin;
  if (!allowedOrigin(origin)) return {};
  return { 'access-control-allow-origin': origin!, vary: 'Origin' };
}

interface SyncGrant {
  userId: string;
  deviceId: string;
  sessionId: string;
  expiresAt: number;
}

/** The grant behind a sync token, while its session lives and its device is not removed. */
export function checkSyncToken(app: App, header: string | undefined): SyncGrant | undefined {
  const m = /^Token\s+(\S+)\s*$/i.exec(header ?? '');
  if (!m) return undefined;
  const row = app.db
    .prepare<[string], { user_id: string; device_id: string; session_id: string; expires_at: number }>(
      'SELECT user_id, device_id, session_id, expires_at FROM sync_tokens WHERE hash = ?',
    )
    .get(tokenHash(m[1]));
  if (!row || row.expires_at <= nowSeconds()) return undefined;
  const session = app.accounts.sessionById(row.session_id);
  if (!session || session.ended_at !== null) return undefined;
  const device = app.db
    .prepare<[string], { revoked_at: string | null }>('SELECT revoked_at FROM devices WHERE id = ?')
    .get(row.device_id);
  if (!device || device.revoked_at !== null) return undefined;
  return { userId: row.user_id, deviceId: row.device_id, sessionId: row.session_id, expiresAt: row.expires_at };
}

function writeCheckpointOf(app: App, userId: string, clientId: string): number | undefined {
  return app.db
    .prepare<[string, string], { value: number }>('SELECT value FROM write_checkpoints WHERE user_id = ? AND client_id = ?')
    .get(userId, clientId)?.value;
}

/** Answers the sync listener's routes; false when the path is not one of them. */
export async function handleSync(app: App, req: IncomingMessage, res: ServerResponse, url: URL, streams: Set<SyncStream>): Promise<boolean> {
  const lang = langOf(req.headers['accept-language']);
  const cors = corsHeaders(req);
  for (const [k, v] of Object.entries(cors)) res.setHeader(k, v);
  const path = url.pathname;
  if (path !== '/sync/stream' && path !== '/write-checkpoint2.json') return false;

  if (req.method === 'OPTIONS') {
    if (!allowedOrigin(req.headers.origin)) {
      res.writeHead(403, { 'content-length': '0' });
      res.end();
      return true;
    }
    res.writeHead(204, {
      'access-control-allow-methods': 'GET, POST, OPTIONS',
      'access-control-allow-headers': ALLOWED_HEADERS,
      'access-control-max-age': '600',
    });
    res.end();
    return true;
  }

  const grant = checkSyncToken(app, req.headers.authorization);
  if (!grant) {
    sendError(res, 401, 'unauthorized', lang);
    return true;
  }

  if (path === '/write-checkpoint2.json') {
    if (req.method !== 'GET') return sendError(res, 405, 'method_not_allowed', lang), true;
    const clientId = url.searchParams.get('client_id') ?? '';
    if (clientId === '' || clientId.length > 100) return sendError(res, 400, 'bad_request', lang), true;
    const next = (writeCheckpointOf(app, grant.userId, clientId) ?? 0) + 1;
    app.db
      .prepare('INSERT INTO write_checkpoints (user_id, client_id, value) VALUES (?, ?, ?) ON CONFLICT (user_id, client_id) DO UPDATE SET value = excluded.value')
      .run(grant.userId, clientId, next);
    app.store.notify();
    sendJson(res, 200, { data: { write_checkpoint: String(next) } });
    return true;
  }

  if (req.method !== 'POST') return sendError(res, 405, 'method_not_allowed', lang), true;
  let body: Record<string, unknown>;
  try {
    body = await readJson({ req, res, method: 'POST', url, params: [], lang } satisfies Ctx);
  } catch (err) {
    sendError(res, err instanceof HttpError ? err.status : 400, err instanceof HttpError ? err.code : 'bad_request', lang);
    return true;
  }
  const after = new Map<string, number>();
  if (Array.isArray(body.buckets)) {
    for (const b of body.buckets as unknown[]) {
      if (b && typeof b === 'object' && typeof (b as { name?: unknown }).name === 'string') {
        const v = Number((b as { after?: unknown }).after);
        after.set((b as { name: string }).name, Number.isSafeInteger(v) && v > 0 ? v : 0);
      }
    }
  }
  const clientId = typeof body.client_id === 'string' ? body.client_id : '';
  const stream = new SyncStream(app, res, grant, clientId, after);
  streams.add(stream);
  res.on('close', () => {
    stream.close();
    streams.delete(stream);
  });
  await stream.start();
  return true;
}

interface SentBucket {
  lastOpId: number;
}

/** One open download stream: a full checkpoint first, then a diff whenever the user's buckets change. */
export class SyncStream {
  private readonly sent = new Map<string, SentBucket>();
  private sentWriteCheckpoint: number | undefined;
  private first = true;
  private busy = false;
  private dirty = false;
  private closed = false;
  private unsubscribe: () => void = () => {};
  private keepalive: NodeJS.Timeout | undefined;

  constructor(
    private readonly app: App,
    private readonly res: ServerResponse,
    private readonly grant: SyncGrant,
    private readonly clientId: string,
    private readonly after: Map<string, number>,
  ) {}

  async start(): Promise<void> {
    this.res.socket?.setNoDelay(true);
    this.res.writeHead(200, {
      'content-type': 'application/x-ndjson',
      'cache-control': 'no-store',
      'x-accel-buffering': 'no',
    });
    this.unsubscribe = this.app.store.subscribe(() => void this.pump());
    this.keepalive = setInterval(() => void this.tick(), this.app.config.keepaliveSeconds * 1000);
    await this.pump();
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.unsubscribe();
    clearInterval(this.keepalive);
    if (!this.res.writableEnded) this.res.end();
  }

  private async tick(): Promise<void> {
    if (this.closed || this.busy) return;
    await this.pump();
    if (!this.closed) await this.line({ token_expires_in: Math.max(0, this.grant.expiresAt - nowSeconds()) });
  }

  /** Runs one step at a time; changes during a step cause one more. */
  async pump(): Promise<void> {
    if (this.closed) return;
    if (this.busy) {
      this.dirty = true;
      return;
    }
    this.busy = true;
    try {
      do {
        this.dirty = false;
        await this.step();
      } while (this.dirty && !this.closed);
    } catch (err) {
      if (!this.closed) console.error('[sync] stream failed:', err);
      this.close();
    } finally {
      this.busy = false;
    }
  }

  private stillValid(): boolean {
    const row = this.app.db
      .prepare<[string], { ended_at: string | null }>('SELECT ended_at FROM sessions WHERE id = ?')
      .get(this.grant.sessionId);
    const device = this.app.db
      .prepare<[string], { revoked_at: string | null }>('SELECT revoked_at FROM devices WHERE id = ?')
      .get(this.grant.deviceId);
    return row?.ended_at === null && device?.revoked_at === null && this.grant.expiresAt > nowSeconds();
  }

  private async step(): Promise<void> {
    if (!this.stillValid()) {
      // Makes the client drop its credentials and ask for new ones (which then fails if it should).
      await this.line({ token_expires_in: 0 });
      this.close();
      return;
    }
    const { store } = this.app;
    const lastOpId = store.lastOpId();
    const buckets = store.subscriptions(this.grant.userId);
    const writeCheckpoint = this.clientId ? writeCheckpointOf(this.app, this.grant.userId, this.clientId) : undefined;
    const describe = (b: Bucket) => ({ bucket: b.name, checksum: b.checksum, count: b.op_count, priority: 3 });
    const wc = writeCheckpoint !== undefined ? { write_checkpoint: String(writeCheckpoint) } : {};

    let changed: Bucket[];
    if (this.first) {
      changed = buckets;
      await this.line({ checkpoint: { last_op_id: String(lastOpId), buckets: buckets.map(describe), ...wc } });
    } else {
      changed = buckets.filter((b) => this.sent.get(b.name)?.lastOpId !== b.last_op_id);
      const names = new Set(buckets.map((b) => b.name));
      const removed = [...this.sent.keys()].filter((n) => !names.has(n));
      if (changed.length === 0 && removed.length === 0 && writeCheckpoint === this.sentWriteCheckpoint) return;
      for (const n of removed) this.sent.delete(n);
      await this.line({
        checkpoint_diff: { last_op_id: String(lastOpId), updated_buckets: changed.map(describe), removed_buckets: removed, ...wc },
      });
    }
    for (const b of changed) {
      const from = this.sent.get(b.name)?.lastOpId ?? this.after.get(b.name) ?? 0;
      await this.sendOps(b, from, lastOpId);
      this.sent.set(b.name, { lastOpId: b.last_op_id });
    }
    this.sentWriteCheckpoint = writeCheckpoint;
    await this.line({ checkpoint_complete: { last_op_id: String(lastOpId) } });
    if (this.first) {
      this.first = false;
      await this.line({ token_expires_in: Math.max(0, this.grant.expiresAt - nowSeconds()) });
    }
  }

  private async sendOps(bucket: Bucket, from: number, upTo: number): Promise<void> {
    let cursor = from;
    for (;;) {
      if (this.closed) return;
      const ops = this.app.store.opsAfter(bucket.id, cursor, upTo, OPS_PER_LINE);
      if (ops.length === 0) return;
      const next = ops[ops.length - 1].op_id;
      const hasMore = ops.length === OPS_PER_LINE;
      await this.line({
        data: { bucket: bucket.name, after: String(cursor), next_after: String(next), has_more: hasMore, data: ops.map(wireOp) },
      });
      cursor = next;
      if (!hasMore) return;
    }
  }

  private line(value: unknown): Promise<void> {
    if (this.closed) return Promise.resolve();
    const ok = this.res.write(JSON.stringify(value) + '\n');
    if (ok) return Promise.resolve();
    return new Promise((resolve) => {
      const done = () => {
        this.res.off('drain', done);
        this.res.off('close', done);
        resolve();
      };
      this.res.on('drain', done);
      this.res.on('close', done);
    });
  }
}

function wireOp(op: OpRow): Record<string, unknown> {
  const out: Record<string, unknown> = {
    op_id: String(op.op_id), op: op.op, object_type: op.object_type, object_id: op.object_id, checksum: op.checksum,
  };
  if (op.op === 'PUT') out.data = op.data;
  return out;
}
