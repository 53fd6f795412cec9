/**
 * Initial sync of a large account into the published web client in headless Chromium.
 * Prints rows per second. Usage: bench/service-initial-sync.sh [notes] (default 10000).
 */
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { startService } from '../src/service.js';
import { hashPassword, uuid } from '../src/secrets.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const NOTES = Number(process.argv[2] ?? 10000);
const NOTEBOOKS = 50;
const TAGS = 500;
const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';

const TYPES: Record<string, string> = {
  '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css', '.json': 'application/json',
};

function serve(dir: string): Promise<http.Server> {
  const server = http.createServer((req, res) => {
    const p = path.normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname));
    const file = path.join(dir, p === '/' ? 'index.html' : p);
    if (!file.startsWith(dir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function main(): Promise<void> {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'fq-bench-'));
  const outDir = path.join(dataDir, 'page');
  await build({ configFile: path.join(here, 'initial-sync', 'vite.config.ts'), build: { outDir } });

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

  const site = await serve(outDir);
  const port = (site.address() as { port: number }).port;
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox'] });
  try {
    const context = await browser.newContext({ ignoreHTTPSErrors: true });
    const page = await context.newPage();
    const trace = process.env.TRACE === '1' ? '&trace=1' : '';
    const url = `http://fernquill.localhost:${port}/index.html?endpoint=${encodeURIComponent(cred.endpoint)}&token=${encodeURIComponent(cred.token)}${trace}`;
    await page.goto(url);
    await page.waitForFunction(() => window.benchResult !== undefined, undefined, { timeout: 300000, polling: 200 });
    const result = await page.evaluate(() => window.benchResult!);
    if (trace) console.log((await page.evaluate(() => window.benchLog ?? [])).join('\n'));
    if (result.error) throw new Error(result.error);
    const rate = Math.round((result.rows! / result.ms!) * 1000);
    console.log(`seeded ${NOTES} notes (+updates, ${NOTEBOOKS} notebooks, ${TAGS} tags) in ${seedMs} ms`);
    console.log(`rows per table: ${JSON.stringify(result.perTable)}`);
    console.log(`initial sync: ${result.rows} rows in ${Math.round(result.ms!)} ms = ${rate} rows/s`);
  } finally {
    await browser.close();
    site.close();
    await svc.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

await main();
