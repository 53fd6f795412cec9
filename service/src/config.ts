import path from 'node:path';
import { fileURLToPath } from 'node:url';

/** Settings of one service instance; main.ts reads them from the environment, tests build them. */
export interface Config {
  /** Data folder: database, TLS certificate, blobs, mail outbox. */
  dataDir: string;
  notesPort: number;
  syncPort: number;
  /** Base URL the notes routes are reached at from outside; defaults to the listener's own address. */
  publicUrl?: string;
  /** Base URL handed out as the sync endpoint; must be on the host the app's policy admits. */
  syncPublicUrl?: string;
  /** Base of links written into mails (the address the app or its devhost is reached at). */
  appUrl?: string;
  /** Folder served under /downloads/. */
  downloadsDir: string;
  /** Sign-up waits for the e-mail link before the first sign-in. */
  confirmEmail: boolean;
  syncTokenTtlSeconds: number;
  /** Interval of keepalive lines on open sync streams. */
  keepaliveSeconds: number;
  demo?: { email: string; password: string; name: string };
  /** Quiet keeps request logs off stderr (tests). */
  quiet: boolean;
  /** Shortest time between two snapshots of a note's text, seconds (default 1800; 0: at every change). */
  snapshotSeconds?: number;
  /** Routes for browser tests (setting what the service would compute itself). */
  testRoutes?: boolean;
  /** Largest upload body in bytes (default 64 MiB); larger ones are answered 413. */
  uploadBodyLimit?: number;
  /** Threads converting notes during a large ENEX import, beside the one parsing (0: all on the main thread; default by cores). */
  importThreads?: number;
}

export const DEFAULT_SNAPSHOT_SECONDS = 1800;

export const serviceRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

function port(value: string | undefined, fallback: number): number {
  if (value === undefined || value === '') return fallback;
  const n = Number(value);
  if (!Number.isInteger(n) || n < 0 || n > 65535) throw new Error(`not a port: ${value}`);
  return n;
}

function positive(value: string | undefined, fallback: number, name: string): number {
  if (value === undefined || value === '') return fallback;
  const n = Number(value);
  if (!Number.isFinite(n) || n <= 0) throw new Error(`${name} must be a positive number`);
  return n;
}

function nonNegative(value: string | undefined, fallback: number, name: string): number {
  if (value === undefined || value === '') return fallback;
  const n = Number(value);
  if (!Number.isFinite(n) || n < 0) throw new Error(`${name} must be zero or a positive number`);
  return n;
}

function flag(value: string | undefined): boolean {
  return value !== undefined && /^(1|true|yes|on)$/i.test(value.trim());
}

function trimSlash(url: string | undefined): string | undefined {
  if (url === undefined || url.trim() === '') return undefined;
  return url.trim().replace(/\/+$/, '');
}

export function configFromEnv(env: NodeJS.ProcessEnv): Config {
  const dataDir = path.resolve(env.SERVICE_DATA || path.join(serviceRoot, '.data'));
  const demoPassword = env.SERVICE_DEMO_PASSWORD;
  return {
    dataDir,
    notesPort: port(env.SERVICE_PORT, 8787),
    syncPort: port(env.SYNC_PORT, 8788),
    publicUrl: trimSlash(env.SERVICE_PUBLIC_URL),
    syncPublicUrl: trimSlash(env.SYNC_PUBLIC_URL),
    appUrl: trimSlash(env.SERVICE_APP_URL),
    downloadsDir: path.resolve(env.SERVICE_DOWNLOADS || path.join(dataDir, 'downloads')),
    confirmEmail: flag(env.SERVICE_CONFIRM_EMAIL),
    syncTokenTtlSeconds: positive(env.SYNC_TOKEN_TTL, 3600, 'SYNC_TOKEN_TTL'),
    keepaliveSeconds: positive(env.SYNC_KEEPALIVE, 20, 'SYNC_KEEPALIVE'),
    demo:
      demoPassword !== undefined && demoPassword !== ''
        ? {
            email: env.SERVICE_DEMO_EMAIL || 'demo@fernquill.test',
            password: demoPassword,
            name: env.SERVICE_DEMO_NAME || 'Demo',
          }
        : undefined,
    quiet: flag(env.SERVICE_QUIET),
    snapshotSeconds: nonNegative(env.SERVICE_SNAPSHOT_SECONDS, DEFAULT_SNAPSHOT_SECONDS, 'SERVICE_SNAPSHOT_SECONDS'),
    testRoutes: flag(env.SERVICE_TEST_ROUTES),
    uploadBodyLimit: env.SERVICE_UPLOAD_LIMIT ? positive(env.SERVICE_UPLOAD_LIMIT, 0, 'SERVICE_UPLOAD_LIMIT') : undefined,
    importThreads: env.SERVICE_IMPORT_THREADS ? Math.floor(nonNegative(env.SERVICE_IMPORT_THREADS, 0, 'SERVICE_IMPORT_THREADS')) : undefined,
  };
}
