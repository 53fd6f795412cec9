// What the desktop sessions share: waiting, checking, a fake upstream and the program itself.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createWriteStream } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function until(what, timeoutMs, probe) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

export function expect(what, actual, expected) {
  if (JSON.stringify(actual) !== JSON.stringify(expected))
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  console.log(`ok - ${what}`);
}

export async function freePort() {
  const s = createServer().listen(0, '127.0.0.1');
  await once(s, 'listening');
  const port = s.address().port;
  s.close();
  return port;
}

// A service that knows one token: /auth/session names its user only for that token, a sign-in
// hands out `issue`. Every request is recorded with the session it carried.
export async function fakeService({ token, issue = 'tok-new' }) {
  const seen = [];
  const server = createServer((req, res) => {
    const bearer = (req.headers.authorization ?? '').replace(/^Bearer /, '');
    seen.push({ call: `${req.method} ${req.url}`, bearer });
    const json = (body) => res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(body));
    if (req.url.startsWith('/auth/session'))
      return json({ user: bearer === token || bearer === issue ? { id: 'u1', email: 'ada@example.test', name: 'Ada' } : null });
    if (req.url === '/auth/sign-in' && req.method === 'POST')
      return json({ token: issue, user: { id: 'u1', email: 'ada@example.test', name: 'Ada' } });
    json({});
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return { seen, url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

// The per-session folders and variables of the program.
export function programEnv(home, service, extra = {}) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    NOTES_SERVER: service,
    NOTES_SYNC: 'https://127.0.0.1:1',
    ...extra,
  };
}

// Starts the program; its output goes to `logFile` and is kept for matching.
export function launch(app, env, logFile, args = []) {
  const child = spawn(app, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const log = createWriteStream(logFile, { flags: 'a' });
  const run = { child, output: '', exit: null };
  for (const s of [child.stdout, child.stderr])
    s.on('data', (d) => {
      run.output += d;
      log.write(d);
    });
  child.on('exit', (status, signal) => {
    run.exit = { status, signal };
    log.end();
  });
  run.loaded = (timeoutMs = 90_000) =>
    until('the page load', timeoutMs, () => {
      if (run.exit) throw new Error(`the program ended early: ${JSON.stringify(run.exit)}\n${run.output}`);
      return /\[window\] page loaded \d+ ms after start/.test(run.output);
    });
  run.stop = async (signal = 'SIGTERM', timeoutMs = 10_000) => {
    if (!run.exit) child.kill(signal);
    await until(`the program to end on ${signal}`, timeoutMs, () => run.exit);
    return run.exit;
  };
  return run;
}

// The page's visible text, once it holds `text`.
export async function pageShows(inspector, text, timeoutMs = 30_000) {
  const probe = `document.body ? document.body.innerText : ''`;
  return until(`the page to show "${text}"`, timeoutMs, () =>
    inspector.evaluate(probe).then((t) => typeof t === 'string' && t.includes(text), () => false));
}

// Clicks the button whose text is `label`.
export function clickButton(inspector, label) {
  return inspector.evaluate(
    `(() => { const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === ${JSON.stringify(label)}); if (!b) return false; b.click(); return true; })()`,
  );
}

// Runs axe-core over the page; the violations' ids.
export async function axeViolations(inspector, axeSource) {
  // The inspector's socket takes messages of up to 128 KiB: the script goes over in parts.
  await inspector.evaluate('globalThis.__axeParts = []; true');
  for (let at = 0; at < axeSource.length; at += 60_000)
    await inspector.evaluate(`globalThis.__axeParts.push(${JSON.stringify(axeSource.slice(at, at + 60_000))}); true`);
  await inspector.evaluate('(0, eval)(globalThis.__axeParts.join("")); delete globalThis.__axeParts; typeof axe', 60_000);
  return inspector.evaluate(
    "axe.run(document, { resultTypes: ['violations'] }).then((r) => r.violations.map((v) => v.id + ': ' + v.nodes.length))",
    120_000,
  );
}
