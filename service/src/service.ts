import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import { Accounts } from './accounts.js';
import { apiRoutes } from './api.js';
import type { App } from './app.js';
import { attachmentRoutes } from './attachments.js';
import { authRoutes } from './auth.js';
import { DEFAULT_SNAPSHOT_SECONDS, type Config } from './config.js';
import { openDb } from './db.js';
import { serveDownload } from './downloads.js';
import { NoteHistory } from './history/history.js';
import { historyRoutes } from './history/routes.js';
import { linkRoutes } from './sharing/links.js';
import { accessRequestRoutes } from './sharing/requests.js';
import { openSharingSchema } from './sharing/schema.js';
import { shareRoutes } from './sharing/shares.js';
import { HttpError, Router, sendError, type Ctx } from './http.js';
import { langOf } from './i18n.js';
import { SignInLimits } from './limits.js';
import { Outbox } from './mail.js';
import { hashPassword } from './secrets.js';
import { handleSync, type SyncStream } from './sync/stream.js';
import { DataStore } from './sync/store.js';
import { testRoutes } from './testRoutes.js';
import { ensureCertificate } from './tls.js';
import { transferRoutes } from './transfers/routes.js';
import { Transfers } from './transfers/transfers.js';

export interface RunningService {
  app: App;
  notesUrl: string;
  syncUrl: string;
  /** The sync listener's certificate (PEM), to be trusted by clients of the sync host. */
  certFile: string;
  close(): Promise<void>;
}

const DOWNLOADS_PREFIX = '/downloads/';
const HOST = '127.0.0.1';

async function downloads(app: App, req: http.IncomingMessage, res: http.ServerResponse, url: URL): Promise<boolean> {
  if (!url.pathname.startsWith(DOWNLOADS_PREFIX)) return false;
  const lang = langOf(req.headers['accept-language']);
  const ctx: Ctx = { req, res, method: req.method ?? 'GET', url, params: [], lang };
  try {
    await serveDownload(ctx, app.config.downloadsDir, decodeURIComponent(url.pathname.slice(DOWNLOADS_PREFIX.length)));
  } catch (err) {
    if (res.headersSent) res.destroy();
    else if (err instanceof HttpError) sendError(res, err.status, err.code, lang, err.extra);
    else sendError(res, 400, 'bad_request', lang);
  }
  return true;
}

function listen(server: http.Server, port: number): Promise<number> {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, HOST, () => {
      server.off('error', reject);
      resolve((server.address() as AddressInfo).port);
    });
  });
}

function requestUrl(req: http.IncomingMessage): URL | undefined {
  try {
    return new URL(req.url ?? '/', 'http://service.invalid');
  } catch {
    return undefined;
  }
}

export interface ServiceOptions {
  /** How long a transfer job may go without progress before it is failed (tests shorten it). */
  transferStallMs?: number;
  /** The clock of the sign-in limits and of export expiry, in milliseconds; tests move it by hand. */
  now?: () => number;
}

export async function startService(config: Config, options: ServiceOptions = {}): Promise<RunningService> {
  fs.mkdirSync(config.dataDir, { recursive: true, mode: 0o700 });
  const tls = ensureCertificate(config.dataDir);
  const db = openDb(path.join(config.dataDir, 'service.db'));
  openSharingSchema(db);
  const store = new DataStore(db);
  const app: App = {
    config, db, store,
    accounts: new Accounts(db, store),
    outbox: new Outbox(config.dataDir, config.quiet),
    history: new NoteHistory(db, store, (config.snapshotSeconds ?? DEFAULT_SNAPSHOT_SECONDS) * 1000),
    limits: new SignInLimits(options.now),
    blobsDir: path.join(config.dataDir, 'blobs'),
    urls: { notes: '', sync: '', app: '' },
  };
  fs.mkdirSync(app.blobsDir, { recursive: true });

  const router = new Router();
  authRoutes(router, app);
  apiRoutes(router, app);
  attachmentRoutes(router, app);
  historyRoutes(router, app);
  shareRoutes(router, app);
  linkRoutes(router, app);
  accessRequestRoutes(router, app);
  const transfers = new Transfers(app, options.now, options.transferStallMs);
  app.transfers = transfers;
  transferRoutes(router, app, transfers);
  if (config.testRoutes) testRoutes(router, app);

  const log = (req: http.IncomingMessage, res: http.ServerResponse, started: number, url: URL) => {
    if (!config.quiet) console.error(`[notes] ${req.method} ${url.pathname} ${res.statusCode} ${Date.now() - started}ms`);
  };

  const notes = http.createServer(async (req, res) => {
    const started = Date.now();
    const url = requestUrl(req);
    if (!url) return sendError(res, 400, 'bad_request', 'en');
    res.on('finish', () => log(req, res, started, url));
    if (await downloads(app, req, res, url)) return;
    if (await router.dispatch(req, res, url)) return;
    sendError(res, 404, 'not_found', langOf(req.headers['accept-language']));
  });

  const streams = new Set<SyncStream>();
  const sync = https.createServer({ key: tls.key, cert: tls.cert }, async (req, res) => {
    const url = requestUrl(req);
    if (!url) return sendError(res, 400, 'bad_request', 'en');
    try {
      if (await handleSync(app, req, res, url, streams)) return;
      if (await downloads(app, req, res, url)) return;
      sendError(res, 404, 'not_found', langOf(req.headers['accept-language']));
    } catch (err) {
      console.error('[sync] request failed:', err);
      if (!res.headersSent) sendError(res, 500, 'internal', 'en');
      else res.destroy();
    }
  });

  const notesPort = await listen(notes, config.notesPort);
  const syncPort = await listen(sync, config.syncPort);
  const notesUrl = `http://${HOST}:${notesPort}`;
  const syncUrl = `https://${HOST}:${syncPort}`;
  app.urls = {
    notes: config.publicUrl ?? notesUrl,
    sync: config.syncPublicUrl ?? syncUrl,
    app: config.appUrl ?? config.publicUrl ?? notesUrl,
  };

  if (config.demo) await ensureDemoAccount(app, config.demo);
  transfers.start();

  return {
    app, notesUrl, syncUrl, certFile: tls.certFile,
    async close() {
      for (const s of streams) s.close();
      app.history.close();
      await transfers.close();
      await Promise.all(
        [notes, sync].map(
          (server) =>
            new Promise<void>((resolve) => {
              server.close(() => resolve());
              server.closeAllConnections();
            }),
        ),
      );
      db.close();
    },
  };
}

/** The demo account of local runs; its password comes from a setting and is reset to it at every start. */
async function ensureDemoAccount(app: App, demo: NonNullable<Config['demo']>): Promise<void> {
  const hash = await hashPassword(demo.password);
  const existing = app.accounts.userByEmail(demo.email);
  if (existing) app.db.prepare('UPDATE users SET password_hash = ?, email_confirmed = 1 WHERE id = ?').run(hash, existing.id);
  else app.accounts.createUser({ email: demo.email, name: demo.name, passwordHash: hash, confirmed: true });
}
