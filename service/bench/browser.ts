/** Runs the sync page (initial-sync/) with the published web client in headless Chromium. */
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const here = path.dirname(fileURLToPath(import.meta.url));
export const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';

export interface PageResult {
  ms?: number;
  rows?: number;
  perTable?: Record<string, number>;
  error?: string;
  log?: string[];
}

const TYPES: Record<string, string> = {
  '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css', '.json': 'application/json',
};

export async function buildPage(outDir: string): Promise<void> {
  await build({ configFile: path.join(here, 'initial-sync', 'vite.config.ts'), build: { outDir } });
}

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

/**
 * Opens the built page at http://fernquill.localhost:PORT (the devhost's kind of origin, which the
 * sync listener admits) and waits until the client has completed its first sync.
 */
export async function syncInChromium(pageDir: string, endpoint: string, token: string, trace = false): Promise<PageResult> {
  const site = await serve(pageDir);
  const port = (site.address() as { port: number }).port;
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox'] });
  try {
    const context = await browser.newContext({ ignoreHTTPSErrors: true });
    const page = await context.newPage();
    const q = new URLSearchParams({ endpoint, token, ...(trace ? { trace: '1' } : {}) });
    await page.goto(`http://fernquill.localhost:${port}/index.html?${q}`);
    await page.waitForFunction(() => window.benchResult !== undefined, undefined, { timeout: 300000, polling: 200 });
    const result: PageResult = await page.evaluate(() => window.benchResult!);
    if (trace) result.log = await page.evaluate(() => window.benchLog ?? []);
    return result;
  } finally {
    await browser.close();
    site.close();
  }
}
