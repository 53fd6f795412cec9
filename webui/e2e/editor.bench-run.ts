// Figures of the note editor in Chromium (not a test; prints them):
// - opening a note whose document is the merge of 10,000 updates holding about 100,000
//   characters: from loadDoc to the text on screen, against Yjs applying the same updates
//   plus the plain editor rendering the same document from JSON (ratio, medians of 9);
// - typing in that note: keystroke to the next paint, p95 over 500 keystrokes, against the same
//   editor without the collaboration binding, the derivation and the size guard;
// - the derivation of that document.
// The page is a production build of e2e/editor-bench, served from a temporary folder.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Page } from 'playwright-core';
import { build } from 'vite';
import { it } from 'vitest';
import { makeTrace } from './editor-bench/trace';

const here = path.dirname(fileURLToPath(import.meta.url));
const ROUNDS = 9;
const KEYS_PER_ROUND = 50;
const TYPING_ROUNDS = 10;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

function p95(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * 0.95) - 1)]!;
}

const fmt = (n: number) => n.toFixed(1);

async function serve(dir: string): Promise<{ url: string; close(): void }> {
  const types: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };
  const server = createServer((req, res) => {
    const file = path.join(dir, decodeURIComponent(new URL(req.url!, 'http://x').pathname));
    try {
      const body = readFileSync(file.endsWith('/') ? path.join(file, 'index.html') : file);
      res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as { port: number };
  return { url: `http://127.0.0.1:${port}`, close: () => server.close() };
}

async function typeRound(page: Page, kind: 'ours' | 'baseline'): Promise<number[]> {
  await page.evaluate((k) => (window as unknown as { bench: { prepareTyping(k: string): Promise<void> } }).bench.prepareTyping(k), kind);
  for (let i = 0; i < KEYS_PER_ROUND; i++) {
    await page.keyboard.press(i % 6 === 5 ? 'Space' : 'KeyE');
    // About the pace of quick typing, so that each key meets an idle page as it would.
    await page.waitForTimeout(40);
  }
  await page.waitForTimeout(100);
  return page.evaluate(() => (window as unknown as { bench: { latencies(): number[] } }).bench.latencies());
}

it('measures opening and typing in a long note', async () => {
  const out = mkdtempSync(path.join(tmpdir(), 'fq-editor-bench-'));
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  let server: { url: string; close(): void } | undefined;
  try {
    await build({
      configFile: path.join(here, '../vite.config.ts'),
      root: path.join(here, '..'),
      logLevel: 'warn',
      build: { outDir: out, emptyOutDir: true, rollupOptions: { input: path.join(here, 'editor-bench/index.html') } },
    });
    server = await serve(out);
    const trace = makeTrace();
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    page.on('pageerror', (error) => console.error('[page]', error));
    await page.goto(`${server.url}/e2e/editor-bench/index.html`);
    await page.waitForFunction(() => 'bench' in window);
    const characters = await page.evaluate((u) => (window as unknown as { bench: { setTrace(u: string[]): number } }).bench.setTrace(u), trace.updates);

    type Bench = { openOurs(): Promise<number>; openBaseline(): Promise<number>; deriveTime(): Promise<number> };
    const call = <K extends keyof Bench>(name: K) => page.evaluate((n) => (window as unknown as { bench: Bench }).bench[n as K](), name);
    // One warm-up of each, then alternating rounds.
    await call('openOurs');
    await call('openBaseline');
    const ours: number[] = [];
    const baseline: number[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      ours.push(await call('openOurs'));
      baseline.push(await call('openBaseline'));
    }

    const typedOurs: number[] = [];
    const typedBaseline: number[] = [];
    await typeRound(page, 'ours');
    await typeRound(page, 'baseline');
    for (let i = 0; i < TYPING_ROUNDS; i++) {
      typedOurs.push(...(await typeRound(page, 'ours')));
      typedBaseline.push(...(await typeRound(page, 'baseline')));
    }
    const deriveMs = await call('deriveTime');

    console.log(
      [
        `document: ${trace.updates.length} updates, ${characters} characters`,
        `open, loadDoc to text on screen: median ${fmt(median(ours))} ms (runs ${ours.map(fmt).join(', ')})`,
        `  baseline, Yjs apply + plain editor from JSON: median ${fmt(median(baseline))} ms (runs ${baseline.map(fmt).join(', ')})`,
        `  ratio ${(median(ours) / median(baseline)).toFixed(2)} (goal <= 1.5)`,
        `typing, keystroke to next paint, p95 over ${typedOurs.length}: ${fmt(p95(typedOurs))} ms (median ${fmt(median(typedOurs))})`,
        `  baseline without binding, derivation and size guard, p95 over ${typedBaseline.length}: ${fmt(p95(typedBaseline))} ms (median ${fmt(median(typedBaseline))})`,
        `  ratio ${(p95(typedOurs) / p95(typedBaseline)).toFixed(2)} (goal <= 1.3)`,
        `derivation of the document (JSON included): median ${fmt(deriveMs)} ms (goal < 40 ms)`,
      ].join('\n'),
    );
  } finally {
    server?.close();
    await browser.close();
    rmSync(out, { recursive: true, force: true });
  }
}, 1_800_000);
