// Helpers of the figures that run in Chromium without the app: a page of e2e/ built with Vite
// and served on loopback, the browser, and the memory of its renderer processes.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser } from 'playwright-core';
import react from '@vitejs/plugin-react';
import { build } from 'vite';

const here = path.dirname(fileURLToPath(import.meta.url));

export const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
};

/** Builds a figures page (a folder of e2e/ with index.html) and serves it on loopback. */
/** The application's own policy (the shell's, with the loopback sync host left out). */
export const APP_POLICY =
  "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; connect-src 'self' blob: data:; img-src 'self' data: blob: https:; media-src 'self' data: blob:; frame-src 'self' blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; object-src 'none'; base-uri 'self'; form-action 'self'";

export async function servePage(folder: string, extra: Record<string, Uint8Array>): Promise<{ url: string; close(): Promise<void> }> {
  const out = mkdtempSync(path.join(tmpdir(), 'fq-reader-bench-'));
  await build({
    configFile: false,
    root: path.join(here, folder),
    base: '/',
    logLevel: 'warn',
    worker: { format: 'es' },
    plugins: [react()],
    build: { outDir: out, emptyOutDir: true, target: 'es2022' },
  });
  const types: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
  const server: Server = createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const body = extra[name] ?? (() => {
      try {
        return readFileSync(path.join(out, path.normalize(name === '/' ? '/index.html' : name)));
      } catch {
        return null;
      }
    })();
    if (!body) {
      res.writeHead(404).end();
      return;
    }
    const type = types[path.extname(name)] ?? (name === '/' ? 'text/html' : 'application/octet-stream');
    res.writeHead(200, { 'content-type': type, ...(type === 'text/html' ? { 'content-security-policy': APP_POLICY } : {}) });
    res.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as { port: number };
  return {
    url: `http://127.0.0.1:${port}/`,
    async close() {
      await new Promise((resolve) => server.close(resolve));
      rmSync(out, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--js-flags=--expose-gc'],
  });
}


function processTable(): Map<number, { parent: number; cmdline: string }> {
  const table = new Map<number, { parent: number; cmdline: string }>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const cmdline = readFileSync(`/proc/${entry}/cmdline`, 'utf8').replace(/\0/g, ' ');
      table.set(Number(entry), { parent, cmdline });
    } catch {
      // The process ended while we looked.
    }
  }
  return table;
}

function rss(pid: number): number {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    return Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) * 1024;
  } catch {
    return 0;
  }
}

/** The resident memory of the renderer processes of browsers this process started (or of the
 *  browser `root` alone). */
export function rendererMemory(root = process.pid) {
  const renderers = () => {
    const table = processTable();
    const ours = (pid: number): boolean => {
      for (let at = pid, hops = 0; at > 1 && hops < 6; hops++) {
        const parent = table.get(at)?.parent ?? 0;
        if (parent === root) return true;
        at = parent;
      }
      return false;
    };
    return [...table].filter(([pid, p]) => p.cmdline.includes('--type=renderer') && ours(pid)).map(([pid]) => pid);
  };
  const total = () => renderers().reduce((sum, pid) => sum + rss(pid), 0);
  return {
    total,
    /** Highest growth over the starting value while the work runs, sampled every 5 ms. */
    async peakGrowthDuring(work: () => Promise<unknown>): Promise<number> {
      const pids = renderers();
      const now = () => pids.reduce((sum, pid) => sum + rss(pid), 0);
      const start = now();
      let peak = start;
      const timer = setInterval(() => (peak = Math.max(peak, now())), 5);
      try {
        await work();
      } finally {
        clearInterval(timer);
      }
      peak = Math.max(peak, now());
      return peak - start;
    },
  };
}
