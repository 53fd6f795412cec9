/** Runs the sync page (initial-sync/) with the published web client in headless Chromium. */
import fs from 'node:fs';
import os from 'node:os';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const here = path.dirname(fileURLToPath(import.meta.url));
export const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';

export interface PageResult {
  /** CPU seconds of this process (service and browser driver) over the same span. */
  ownCpuSeconds?: number;
  /** CPU seconds the browser's processes spent from page load to the end of the first sync. */
  browserCpuSeconds?: number;
  ms?: number;
  reachedAt?: number;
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

const TICKS = 100; // USER_HZ on Linux

/** CPU time (user + system, seconds) of a process and all its descendants, from /proc. */
function treeCpuSeconds(root: number): number {
  const children = new Map<number, number[]>();
  const cpu = new Map<number, number>();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat: string;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const pid = Number(entry);
    const ppid = Number(fields[1]);
    cpu.set(pid, (Number(fields[11]) + Number(fields[12])) / TICKS);
    children.set(ppid, [...(children.get(ppid) ?? []), pid]);
  }
  let total = 0;
  const stack = [root];
  while (stack.length > 0) {
    const pid = stack.pop()!;
    total += cpu.get(pid) ?? 0;
    stack.push(...(children.get(pid) ?? []));
  }
  return total;
}

/**
 * Opens the built page at http://fernquill.localhost:PORT (the devhost's kind of origin, which the
 * sync listener admits) and waits until the client has completed its first sync.
 */
export interface PageOptions {
  /** Query members of the page beyond the sync's own. */
  query?: Record<string, string>;
  /** Runs once the page has loaded, while it syncs. */
  meanwhile?: (page: import('playwright-core').Page) => Promise<void>;
}

export async function syncInChromium(
  pageDir: string, endpoint: string, token: string, trace = false, vfs = 'opfs', options: PageOptions = {},
): Promise<PageResult> {
  const site = await serve(pageDir);
  const port = (site.address() as { port: number }).port;
  // A profile on disk, as the app has: a fresh context would be off the record, with in-memory
  // storage back ends that behave nothing like the real ones.
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'fq-bench-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    ignoreHTTPSErrors: true,
    args: ['--no-sandbox', ...(process.env.JSFLAGS ? [`--js-flags=${process.env.JSFLAGS}`] : [])],
  });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    const q = new URLSearchParams({ endpoint, token, vfs, ...options.query, ...(trace ? { trace: '1' } : {}), ...(process.env.PRAGMA ? { pragma: process.env.PRAGMA } : {}) });
    // The browser is a child of this process: its CPU is the tree's minus our own.
    const ownCpu = () => {
      const u = process.cpuUsage();
      return (u.user + u.system) / 1e6;
    };
    const ownBefore = ownCpu();
    const cpuBefore = treeCpuSeconds(process.pid) - ownBefore;
    const cdp = process.env.PROFILE ? await context.newCDPSession(page) : undefined;
    if (cdp) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.start');
    }
    await page.goto(`http://fernquill.localhost:${port}/index.html?${q}`);
    try {
      await options.meanwhile?.(page);
      await page.waitForFunction(() => window.benchResult !== undefined, undefined, { timeout: Number(process.env.BENCH_TIMEOUT_MS ?? 300000), polling: 200 });
    } catch (e) {
      if (trace) console.log((await page.evaluate(() => window.benchLog ?? [])).join('\n'));
      throw e;
    }
    const result: PageResult = await page.evaluate(() => window.benchResult!);
    if (cdp) fs.writeFileSync(process.env.PROFILE!, JSON.stringify((await cdp.send('Profiler.stop')).profile));
    result.browserCpuSeconds = treeCpuSeconds(process.pid) - ownCpu() - cpuBefore;
    result.ownCpuSeconds = ownCpu() - ownBefore;
    if (trace) result.log = await page.evaluate(() => window.benchLog ?? []);
    return result;
  } finally {
    await context.close();
    site.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}
