/**
 * Initial sync of a large account into the published web client in headless Chromium.
 * Prints rows per second. Usage: bench/service-initial-sync.sh [notes] (default 10000).
 * With COMPARE="name=dir name=dir ..." (folders holding a service's src/, as
 * bench/service-initial-sync-compare.sh prepares them) it syncs from each in turn, ROUNDS times
 * (default 2), and prints the medians and their ratios to the first.
 */
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import type { startService as StartService } from '../src/service.js';
import type { hashPassword as HashPassword, uuid as Uuid } from '../src/secrets.js';
import { buildPage, syncInChromium, type PageResult } from './browser.js';

const NOTES = Number(process.argv[2] ?? 10000);
const NOTEBOOKS = 50;
const TAGS = 500;

/** Baseline: how fast the service alone produces the same initial stream (read and discarded). */
function streamOnly(endpoint: string, token: string, ca: Buffer): Promise<{ ms: number; bytes: number }> {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    let bytes = 0;
    let tail = '';
    const req = https.request(
      `${endpoint}/sync/stream`,
      { method: 'POST', ca, headers: { authorization: `Token ${token}`, 'content-type': 'application/json' } },
      (res) => {
        res.on('data', (chunk: Buffer) => {
          bytes += chunk.length;
          tail = (tail + chunk.toString('latin1')).slice(-300);
          if (tail.includes('checkpoint_complete')) {
            resolve({ ms: performance.now() - started, bytes });
            req.destroy();
          }
        });
        res.on('error', () => undefined);
      },
    );
    req.on('error', (e) => (bytes === 0 ? reject(e) : undefined));
    req.end(JSON.stringify({ buckets: [], client_id: 'baseline' }));
  });
}

interface ServiceCode {
  startService: typeof StartService;
  hashPassword: typeof HashPassword;
  uuid: typeof Uuid;
}

async function serviceCode(dir: string): Promise<ServiceCode> {
  const load = (file: string) => import(pathToFileURL(path.join(dir, 'src', file)).href);
  const [{ startService }, { hashPassword, uuid }] = await Promise.all([load('service.ts'), load('secrets.ts')]);
  return { startService, hashPassword, uuid };
}

interface Run {
  result: PageResult;
  seedMs: number;
  baseline: { ms: number; bytes: number };
}

/** Seeds an account on a fresh service built from `code` and syncs it into the page once. */
async function syncOnce(code: ServiceCode, outDir: string): Promise<Run> {
  const { startService, hashPassword, uuid } = code;
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'fq-bench-'));
  const svc = await startService({
    dataDir, notesPort: 0, syncPort: 0, downloadsDir: path.join(dataDir, 'downloads'), confirmEmail: false,
    syncTokenTtlSeconds: 3600, keepaliveSeconds: 20, quiet: true,
  });
  const { store, accounts, db } = svc.app;
  const user = accounts.createUser({ email: 'bench@example.test', name: 'Bench', passwordHash: await hashPassword('bench-password'), confirmed: true });
  const now = new Date().toISOString();
  const seedStart = Date.now();
  db.transaction(() => {
    const notebooks = Array.from({ length: NOTEBOOKS }, (_, i) => {
      const id = uuid();
      store.upsert('notebooks', { id, owner_id: user.id, name: `Notebook ${i}`, is_default: 0, created_by: user.id, created_at: now, updated_at: now });
      return id;
    });
    for (let i = 0; i < TAGS; i++) store.upsert('tags', { id: uuid(), owner_id: user.id, name: `tag ${i}`, created_at: now, updated_at: now });
    const text = 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore. ';
    for (let i = 0; i < NOTES; i++) {
      const id = uuid();
      store.upsert('notes', {
        id, owner_id: user.id, notebook_id: notebooks[i % NOTEBOOKS], title: `Note ${i}`, snippet: text.slice(0, 80),
        plain_text: text.repeat(3), content_bytes: 400, word_count: 45, char_count: 300, has_todo_open: 0, has_todo_done: 0,
        has_encrypted: 0, source: 'app', is_template: 0, created_by: user.id, updated_by: user.id, created_at: now, updated_at: now,
        events: '[]',
      });
      store.upsert('note_updates', {
        id: uuid(), note_id: id, owner_id: user.id, update_b64: Buffer.from(text.repeat(3)).toString('base64'),
        created_by: user.id, created_at: now,
      });
    }
  })();
  const seedMs = Date.now() - seedStart;

  const session = accounts.startSession(user.id);
  const deviceId = uuid();
  const api = async (method: string, p: string, body?: unknown) => {
    const r = await fetch(svc.notesUrl + p, {
      method, headers: { authorization: `Bearer ${session}`, 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return (await r.json()) as Record<string, string>;
  };
  await api('POST', '/api/devices', { id: deviceId, name: 'Bench', platform: 'linux' });
  const cred = await api('GET', `/api/powersync/token?device=${deviceId}`);

  const baseline = await streamOnly(cred.endpoint, cred.token, fs.readFileSync(svc.certFile));
  try {
    const result = await syncInChromium(outDir, cred.endpoint, cred.token, process.env.TRACE === '1', process.env.VFS ?? 'opfs');
    if (result.log) console.log(result.log.join('\n'));
    if (result.error) throw new Error(result.error);
    return { result, seedMs, baseline };
  } finally {
    await svc.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 === 1 ? s[(s.length - 1) / 2]! : (s[s.length / 2 - 1]! + s[s.length / 2]!) / 2;
}

/** Several services in turn: rows per second and rows per browser CPU-second, medians and ratios. */
async function compare(spec: string, outDir: string): Promise<void> {
  const variants = await Promise.all(
    spec.split(/\s+/).filter(Boolean).map(async (arg) => {
      const [name, dir] = arg.split('=') as [string, string];
      return { name, code: await serviceCode(path.resolve(dir)), rates: [] as number[], perCpu: [] as number[] };
    }),
  );
  const rounds = Number(process.env.ROUNDS ?? 2);
  for (let r = 0; r < rounds; r++) {
    for (let i = 0; i < variants.length; i++) {
      const v = variants[(r + i) % variants.length]!;
      const { result } = await syncOnce(v.code, outDir);
      v.rates.push((result.rows! / result.ms!) * 1000);
      if (result.browserCpuSeconds) v.perCpu.push(result.rows! / result.browserCpuSeconds);
      console.log(
        `round ${r + 1} ${v.name}: ${result.rows} rows in ${Math.round(result.ms!)} ms = ${Math.round(v.rates.at(-1)!)} rows/s, ` +
          `${Math.round(v.perCpu.at(-1) ?? 0)} rows per browser CPU-second`,
      );
    }
  }
  const [first] = variants;
  for (const v of variants)
    console.log(
      `${v.name}: median ${Math.round(median(v.rates))} rows/s (ratio ${(median(v.rates) / median(first!.rates)).toFixed(3)}), ` +
        `${Math.round(median(v.perCpu))} rows per browser CPU-second (ratio ${(median(v.perCpu) / median(first!.perCpu)).toFixed(3)})`,
    );
  console.log(`load average at the end: ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
}

async function main(): Promise<void> {
  const pageDir = fs.mkdtempSync(path.join(os.tmpdir(), 'fq-bench-page-'));
  const outDir = path.join(pageDir, 'page');
  await buildPage(outDir);
  try {
    if (process.env.COMPARE) return await compare(process.env.COMPARE, outDir);
    const { result, seedMs, baseline } = await syncOnce(await serviceCode(path.resolve(import.meta.dirname, '..')), outDir);
    const rate = Math.round((result.rows! / result.ms!) * 1000);
    console.log(`seeded ${NOTES} notes (+updates, ${NOTEBOOKS} notebooks, ${TAGS} tags) in ${seedMs} ms`);
    console.log(`rows per table: ${JSON.stringify(result.perTable)}`);
    const total = result.rows!;
    console.log(
      `service alone: the same stream (${(baseline.bytes / 1e6).toFixed(1)} MB) in ${Math.round(baseline.ms)} ms = ${Math.round((total / baseline.ms) * 1000)} rows/s`,
    );
    const vfs = process.env.VFS ?? 'opfs';
    console.log(`storage: ${vfs === 'opfs' ? 'origin-private file system (as in the app)' : `${vfs} (comparison only)`}`);
    console.log(`initial sync: ${result.rows} rows in ${Math.round(result.ms!)} ms = ${rate} rows/s`);
    if (result.browserCpuSeconds !== undefined) {
      // On a shared machine the wall-clock rate depends on the load; this one does not.
      const perCpu = Math.round(result.rows! / result.browserCpuSeconds);
      console.log(`browser CPU for page load and sync: ${result.browserCpuSeconds.toFixed(1)} s = ${perCpu} rows per CPU-second`);
      console.log(`service and driver CPU over the same time: ${result.ownCpuSeconds!.toFixed(1)} s`);
    }
    console.log(`load average at the end: ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  } finally {
    fs.rmSync(pageDir, { recursive: true, force: true });
  }
}

await main();
