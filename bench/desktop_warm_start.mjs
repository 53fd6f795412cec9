// Warm starts of two builds of the desktop program, alternating, each on a profile of its own
// that one earlier start has filled (web view caches, local storage): the time from exec to the
// page's load event, medians and the B/A ratio per round. For changes meant to help a second
// start, such as caching headers. Usage: node bench/desktop_warm_start.mjs APP_A APP_B ROUNDS
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { once } from 'node:events';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Inspector } from '../platform/linux/smoke/inspector.mjs';

const [appA, appB, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText ?? 7);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const loadEventAt = `new Promise((resolve) => {
  const check = () => {
    const n = performance.getEntriesByType('navigation')[0];
    if (n && n.loadEventEnd > 0) resolve(performance.timeOrigin + n.loadEventStart);
    else setTimeout(check, 20);
  };
  check();
})`;

async function freePort() {
  const s = createServer().listen(0, '127.0.0.1');
  await once(s, 'listening');
  const port = s.address().port;
  s.close();
  return port;
}

function folderBytes(dir) {
  let total = 0;
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    const st = statSync(p);
    total += st.isDirectory() ? folderBytes(p) : st.size;
  }
  return total;
}

// One start on `home`; the load event in milliseconds after exec.
async function start(program, home) {
  const port = await freePort();
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'd'), XDG_CACHE_HOME: join(home, 'c'),
    XDG_CONFIG_HOME: join(home, 'cfg'), NOTES_SERVER: 'http://127.0.0.1:9', NOTES_SYNC: 'https://127.0.0.1:9',
    NOTES_DEBUG_PORT: String(port), WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` };
  const started = Date.now();
  const child = spawn(program, [], { env, stdio: ['ignore', 'ignore', 'ignore'] });
  try {
    const inspector = await Inspector.connect(port, 60_000);
    for (;;) {
      if ((await inspector.evaluate('location.href').catch(() => '')).startsWith('fernquill:')) break;
      await sleep(50);
    }
    const loaded = await inspector.evaluate(loadEventAt);
    inspector.close();
    await sleep(1500); // lets the web view write its caches before the next start
    return loaded - started;
  } finally {
    child.kill('SIGTERM');
    await once(child, 'exit').catch(() => {});
  }
}

const homes = [appA, appB].map(() => mkdtempSync(join(tmpdir(), 'fq-warm-')));
try {
  for (const [i, app] of [appA, appB].entries()) await start(app, homes[i]); // fills the profile
  const a = [], b = [];
  for (let i = 0; i < rounds; i++) {
    a.push(await start(appA, homes[0]));
    b.push(await start(appB, homes[1]));
    console.error(`# round ${i + 1}: A ${Math.round(a.at(-1))} ms, B ${Math.round(b.at(-1))} ms`);
  }
  const median = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
  const ratios = a.map((x, i) => b[i] / x);
  console.log(`A ${appA}: warm load event ${Math.round(median(a))} ms (median of ${rounds}), ` +
    `profile ${(folderBytes(homes[0]) / 1048576).toFixed(1)} MiB`);
  console.log(`B ${appB}: warm load event ${Math.round(median(b))} ms (median of ${rounds}), ` +
    `profile ${(folderBytes(homes[1]) / 1048576).toFixed(1)} MiB`);
  console.log(`B / A: median ${median(ratios).toFixed(3)} (rounds: ${ratios.map((r) => r.toFixed(2)).join(', ')})`);
} finally {
  for (const home of homes) rmSync(home, { recursive: true, force: true });
}
