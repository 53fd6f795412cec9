// Start to the page's load event with the session in a keyring that is open (the baseline) and
// in one that is locked, its password prompt left open: rounds alternate, each a fresh profile.
// The prompt must cost the window nothing.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync } from 'node:fs';
import { once } from 'node:events';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Inspector } from '../platform/linux/smoke/inspector.mjs';

const [app, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const password = 'bench';
const keyringHome = mkdtempSync(join(tmpdir(), 'fq-bench-keyring-'));
chmodSync(keyringHome, 0o700);
const keyringEnv = { ...process.env, HOME: keyringHome, XDG_DATA_HOME: keyringHome, XDG_RUNTIME_DIR: keyringHome };
const run = (args, input) => execFileSync(args[0], args.slice(1), { env: keyringEnv, input, encoding: 'utf8' });
const unlock = () => run(['gnome-keyring-daemon', '--replace', '--unlock', '--components=secrets'], password);
const lock = () => run(['gdbus', 'call', '--session', '--dest', 'org.freedesktop.secrets', '--object-path',
  '/org/freedesktop/secrets', '--method', 'org.freedesktop.Secret.Service.Lock', "['/org/freedesktop/secrets/collection/login']"]);

async function freePort() {
  const s = createServer().listen(0, '127.0.0.1');
  await once(s, 'listening');
  const port = s.address().port;
  s.close();
  return port;
}
async function until(what, ms, probe) {
  const deadline = Date.now() + ms;
  for (;;) {
    const v = await probe().catch(() => undefined);
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out: ${what}`);
    await sleep(20);
  }
}
function visibleWindows() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', ''], { encoding: 'utf8' }).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}
function dismissPrompts() {
  for (const id of visibleWindows()) {
    try {
      execFileSync('xdotool', ['windowfocus', '--sync', id]);
      execFileSync('xdotool', ['key', 'Escape']);
    } catch {}
  }
}

const loadEventAt = `new Promise((resolve) => {
  const check = () => {
    const n = performance.getEntriesByType('navigation')[0];
    if (n && n.loadEventEnd > 0) resolve(performance.timeOrigin + n.loadEventStart);
    else setTimeout(check, 20);
  };
  check();
})`;

async function round(locked) {
  if (locked) lock();
  const home = mkdtempSync(join(tmpdir(), 'fq-bench-'));
  const port = await freePort();
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'd'), XDG_CACHE_HOME: join(home, 'c'),
    XDG_CONFIG_HOME: join(home, 'cfg'), XDG_RUNTIME_DIR: keyringHome, NOTES_SERVER: 'http://127.0.0.1:9',
    NOTES_SYNC: 'https://127.0.0.1:9', NOTES_DEBUG_PORT: String(port) };
  const started = Date.now();
  const child = spawn(app, [], { env, stdio: 'ignore' });
  try {
    const inspector = await Inspector.connect(port, 60_000);
    await until('page', 60_000, async () => (await inspector.evaluate('location.href')).startsWith('fernquill:'));
    const load = await inspector.evaluate(loadEventAt);
    const state = await inspector.evaluate("fetch('/_shell/session').then((r) => r.json()).then((j) => j.state)");
    inspector.close();
    return { ms: load - started, state, prompt: visibleWindows().length > 1 };
  } finally {
    child.kill('SIGKILL');
    await once(child, 'exit').catch(() => {});
    dismissPrompts();
    await sleep(300);
    if (locked) unlock();
    rmSync(home, { recursive: true, force: true });
  }
}

unlock();
run(['secret-tool', 'store', '--label=session.app.fernquill.desktop', 'service', 'app.fernquill.desktop', 'account', 'session'], 'tok-bench');
const open = [], locked = [];
try {
  await round(false); // warms the caches both kinds share
  for (let i = 0; i < rounds; i++) {
    open.push(await round(false));
    locked.push(await round(true));
    console.error(`# round ${i + 1}: open ${Math.round(open.at(-1).ms)} ms, locked ${Math.round(locked.at(-1).ms)} ms` +
      ` (vault ${locked.at(-1).state}, prompt ${locked.at(-1).prompt ? 'up' : 'not seen'})`);
  }
} finally {
  rmSync(keyringHome, { recursive: true, force: true });
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (runs) => Math.round(median(runs.map((r) => r.ms)));
console.log(`keyring open:   load event ${ms(open)} ms (median of ${open.length}); runs: ${open.map((r) => Math.round(r.ms)).join(', ')}`);
console.log(`keyring locked: load event ${ms(locked)} ms, prompt left open (median of ${locked.length}); runs: ${locked.map((r) => Math.round(r.ms)).join(', ')}`);
const ratios = locked.map((l, i) => l.ms / open[i].ms);
console.log(`  locked / open, load event: median ${median(ratios).toFixed(2)} (rounds: ${ratios.map((r) => r.toFixed(2)).join(', ')})`);
console.log(`  vault still asking at load in ${locked.filter((r) => r.state === 'waiting').length} of ${locked.length} locked rounds`);
