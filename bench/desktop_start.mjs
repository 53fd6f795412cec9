// One round = a fresh start of each program with a fresh profile; figures are medians.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { once } from 'node:events';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Inspector } from '../platform/linux/smoke/inspector.mjs';

const [app, devhost, roundsText, bare] = process.argv.slice(2);
const rounds = Number(roundsText);
const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const settleMs = 2000;
// Once the load event has happened, in wall-clock milliseconds: when the page's navigation
// started (the browser's own start-up ends there), its DOMContentLoaded (main script run) and
// its load event.
const loadEventAt = `new Promise((resolve) => {
  const check = () => {
    const n = performance.getEntriesByType('navigation')[0];
    const at = (ms) => performance.timeOrigin + ms;
    if (n && n.loadEventEnd > 0)
      resolve({ page: at(0), ready: at(n.domContentLoadedEventStart), load: at(n.loadEventStart) });
    else setTimeout(check, 20);
  };
  check();
})`;
const phases = (at, started) => ({
  loadMs: at.load - started, pageMs: at.page - started, readyMs: at.ready - started });

async function freePort() {
  const s = createServer().listen(0, '127.0.0.1');
  await once(s, 'listening');
  const port = s.address().port;
  s.close();
  return port;
}

function treePss(rootPid) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {}
  }
  let kib = 0;
  const byProcess = [];
  const visit = (pid) => {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const pss = Number(rollup.match(/^Pss:\s+(\d+)/m)[1]);
      const comm = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      kib += pss;
      byProcess.push(`${comm} ${Math.round(pss / 1024)}`);
    } catch {}
    for (const c of children.get(pid) ?? []) visit(c);
  };
  visit(rootPid);
  return { mib: kib / 1024, byProcess };
}

async function until(what, ms, probe) {
  const deadline = Date.now() + ms;
  for (;;) {
    const v = await probe().catch(() => undefined);
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out: ${what}`);
    await sleep(50);
  }
}

// The app, or with `program` the bare web view (the least a WebKitGTK program does for a page),
// measured alike: fresh home, inspector on a free port.
async function desktopRound(program = app, pageScheme = 'fernquill:') {
  const home = mkdtempSync(join(tmpdir(), 'fq-bench-'));
  const port = await freePort();
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'd'), XDG_CACHE_HOME: join(home, 'c'),
    XDG_CONFIG_HOME: join(home, 'cfg'), NOTES_SERVER: 'http://127.0.0.1:9', NOTES_SYNC: 'https://127.0.0.1:9',
    NOTES_DEBUG_PORT: String(port), WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` };
  const started = Date.now();
  const child = spawn(program, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (d) => (errors += d));
  child.on('exit', (s) => s && console.error(`desktop program ended: ${s}\n${errors}`));
  try {
    const inspector = await Inspector.connect(port, 60_000);
    await until('desktop page', 60_000, async () => (await inspector.evaluate('location.href')).startsWith(pageScheme));
    const at = await inspector.evaluate(loadEventAt);
    inspector.close();
    await sleep(settleMs);
    return { ...phases(at, started), ...treePss(child.pid) };
  } finally {
    child.kill('SIGKILL');
    await once(child, 'exit').catch(() => {});
    rmSync(home, { recursive: true, force: true });
  }
}

async function cdpEvaluate(port, expression) {
  const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
  const page = targets.find((t) => t.type === 'page' && t.url.startsWith('http://fernquill.localhost'));
  if (!page) return undefined;
  const ws = new WebSocket(page.webSocketDebuggerUrl);
  await once(ws, 'open');
  ws.send(JSON.stringify({ id: 1, method: 'Runtime.evaluate', params: { expression, awaitPromise: true, returnByValue: true } }));
  const reply = once(ws, 'message');
  const [event] = await Promise.race([reply, sleep(5000).then(() => [{ data: '{}' }])]);
  ws.close();
  return JSON.parse(event.data).result?.result?.value;
}

async function chromiumRound(url) {
  const profile = mkdtempSync(join(tmpdir(), 'fq-chromium-'));
  const port = await freePort();
  const started = Date.now();
  const child = spawn(chromium, ['--headless=new', `--user-data-dir=${profile}`, `--remote-debugging-port=${port}`,
    '--no-first-run', '--no-default-browser-check', '--no-sandbox', '--password-store=basic', url], { stdio: 'ignore', detached: true });
  try {
    const at = await until('chromium page', 60_000, () => cdpEvaluate(port, loadEventAt));
    await sleep(settleMs);
    return { ...phases(at, started), ...treePss(child.pid) };
  } finally {
    process.kill(-child.pid, 'SIGKILL'); // the browser and every helper process
    await once(child, 'exit').catch(() => {});
    await sleep(300);
    rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  }
}

async function devhostUrl() {
  const home = mkdtempSync(join(tmpdir(), 'fq-devhost-'));
  const child = spawn(devhost, [], { env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'd'),
    XDG_CACHE_HOME: join(home, 'c'), NOTES_SERVER: 'http://127.0.0.1:9' }, stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  const url = await until('devhost address', 20_000, async () => out.match(/http:\/\/\S+/)?.[0]);
  return { url, child };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const report = (name, runs) => {
  const ms = (key) => Math.round(median(runs.map((r) => r[key])));
  console.log(`${name}: load event ${ms('loadMs')} ms (navigation start ${ms('pageMs')} ms, ` +
    `DOMContentLoaded ${ms('readyMs')} ms), ` +
    `PSS ${Math.round(median(runs.map((r) => r.mib)))} MiB (median of ${runs.length}); ` +
    `runs: ${runs.map((r) => `${Math.round(r.loadMs)} ms/${Math.round(r.mib)} MiB`).join(', ')}`);
  console.log(`  last run by process (MiB): ${runs.at(-1).byProcess.join(', ')}`);
};

const { url, child: host } = await devhostUrl();
const desktop = [], browser = [], baseline = [];
try {
  for (let i = 0; i < rounds; i++) {
    desktop.push(await desktopRound());
    if (bare) baseline.push(await desktopRound(bare, 'bare:'));
    browser.push(await chromiumRound(url));
    console.error(`# round ${i + 1}: desktop ${Math.round(desktop.at(-1).loadMs)} ms, ` +
      (bare ? `bare web view ${Math.round(baseline.at(-1).loadMs)} ms, ` : '') +
      `chromium ${Math.round(browser.at(-1).loadMs)} ms`);
  }
} finally {
  host.kill('SIGTERM');
}
report('desktop (WebKitGTK)', desktop);
if (bare) {
  report('bare web view      ', baseline);
  const ratios = desktop.map((d, i) => d.loadMs / baseline[i].loadMs);
  console.log(`  desktop / bare web view, load event: median ${median(ratios).toFixed(2)} ` +
    `(rounds: ${ratios.map((r) => r.toFixed(2)).join(', ')})`);
}
report('headless Chromium  ', browser);
