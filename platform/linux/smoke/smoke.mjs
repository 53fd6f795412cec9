// Starts the desktop program against a fake upstream and checks, through WebKit's remote
// inspector (NOTES_DEBUG_PORT), that the web UI loads from the embedded table and reaches the
// shell (a notification arrives on the session bus), that a second start hands its deep link to
// the first and exits, and that the window state is restored at start and written at exit.
// Leaves app.log and window.png behind.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, readFileSync, writeFileSync, createWriteStream } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { expect, freePort, sleep, until } from './common.mjs';
import { Inspector } from './inspector.mjs';
import { screenFile, xwdToPng } from './screenshot.mjs';

const [app, artefacts] = process.argv.slice(2);
const home = join(artefacts, 'home');
const dataDir = join(home, 'data', 'app.fernquill.desktop');
const stateFile = join(dataDir, '.window-state.json');
const code = 'abcdefghijABCDEFGHIJ';
const members = ['width', 'height', 'x', 'y', 'prev_x', 'prev_y', 'maximized', 'visible', 'decorated', 'fullscreen'];

// Any upstream request is answered, so the page sees a service that is there. Two attachments:
// a large file, which reaches WebKit as a stream, and a page with script.
const bigFile = '00000000-0000-4000-8000-00000000000b';
const scriptedFile = '00000000-0000-4000-8000-00000000000c';
const big = Buffer.alloc(3 << 20);
for (let i = 0; i < big.length; i++) big[i] = ((i * 7919) >> 5) & 255;
const checksum = (bytes) => bytes.reduce((s, b) => (s * 31 + b) >>> 0, 0);
const upstreamSeen = [];
const uploads = [];
const upstream = createServer((req, res) => {
  upstreamSeen.push(`${req.method} ${req.url}`);
  if (req.method === 'PUT' && req.url.startsWith('/files/upload/')) {
    // Read as it arrives: an upload larger than the shell holds comes on as a stream.
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      uploads.push({ type: req.headers['content-type'], length: body.length, sum: checksum(body) });
      res.writeHead(200, { 'content-type': 'application/json' }).end('{}');
    });
    return;
  }
  if (req.url === `/api/attachments/${bigFile}/raw`)
    return res.writeHead(200, { 'content-type': 'video/mp4', 'content-length': big.length }).end(big);
  if (req.url === `/api/attachments/${scriptedFile}/raw`)
    return res.writeHead(200, { 'content-type': 'text/html' }).end("<script>localStorage.setItem('attack', 'ran')</script>");
  res.writeHead(200, { 'content-type': 'application/json' }).end('{}');
});
upstream.listen(0, '127.0.0.1');
await once(upstream, 'listening');

const debugPort = await freePort();

// A saved state that differs from the defaults shows that it is restored.
mkdirSync(dataDir, { recursive: true });
const saved = { width: 1100, height: 700, x: 20, y: 30, prev_x: 20, prev_y: 30, maximized: false, visible: true, decorated: true, fullscreen: false };
writeFileSync(stateFile, JSON.stringify({ main: saved }, null, 2));

const env = {
  ...process.env,
  HOME: home,
  XDG_DATA_HOME: join(home, 'data'),
  XDG_CACHE_HOME: join(home, 'cache'),
  XDG_CONFIG_HOME: join(home, 'config'),
  NOTES_SERVER: `http://127.0.0.1:${upstream.address().port}`,
  NOTES_SYNC: 'https://127.0.0.1:1',
  NOTES_DEBUG_PORT: String(debugPort),
};
// Notifications leave the program as calls on the session bus: to the notification service, or
// to the desktop portal when GLib believes it runs in a sandbox.
const monitor = spawn('dbus-monitor', ['--session', "type='method_call',interface='org.freedesktop.Notifications'",
  "type='method_call',interface='org.freedesktop.portal.Notification'"], {
  stdio: ['ignore', 'pipe', 'ignore'],
});
let monitored = '';
monitor.stdout.on('data', (d) => (monitored += d));

const log = createWriteStream(join(artefacts, 'app.log'));
let output = '';
const started = Date.now();
// A deep link given to the first start is followed once the window exists.
const first = spawn(app, ['fernquill://auth/callback?error=access_denied'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
for (const s of [first.stdout, first.stderr])
  s.on('data', (d) => {
    output += d;
    log.write(d);
  });
let firstExit = null;
first.on('exit', (status, signal) => (firstExit = { status, signal }));

// Runs the program alone until `ready` shows in its output (then ends it), or until it ends.
async function runToEnd(environment, ready) {
  const child = spawn(app, [], { env: environment, stdio: ['ignore', 'pipe', 'pipe'] });
  let text = '';
  for (const s of [child.stdout, child.stderr]) s.on('data', (d) => (text += d));
  let exit = null;
  child.on('exit', (status, signal) => (exit = { status, signal }));
  if (ready) {
    await until(`${ready} alone`, 90_000, () => {
      if (exit) throw new Error(`the program ended early: ${text}`);
      return ready.test(text);
    });
    child.kill('SIGTERM');
  }
  await until('the program to end', 20_000, () => exit);
  log.write(`[alone] ${text}`);
  return { exit, output: text };
}

let inspector;
try {
  const loaded = await until('the page load', 90_000, () => {
    if (firstExit) throw new Error(`the program ended early: ${JSON.stringify(firstExit)}`);
    return output.match(/\[window\] page loaded (\d+) ms after start/);
  });
  console.log(`# page loaded ${loaded[1]} ms after main, ${Date.now() - started} ms after spawn`);

  inspector = await Inspector.connect(debugPort, 20_000);
  // The web UI may move on by itself (history changes); the navigation entry names the document.
  const documentUrl = "performance.getEntriesByType('navigation')[0].name";
  // Evaluating during a navigation can fail; that only means "not yet".
  const documentIs = (url) => () => inspector.evaluate(documentUrl).then((u) => u === url, () => false);
  await until('the start deep link', 30_000, documentIs('fernquill://localhost/login?error=access_denied'));
  console.log('ok - the deep link of the first start was followed');
  expect('the page is on the local origin', await inspector.evaluate('location.origin'), 'fernquill://localhost');
  expect('the web UI came from the embedded table', await inspector.evaluate("document.querySelector('#root') !== null"), true);
  expect(
    'secure context with IndexedDB, Web Crypto and WebAssembly',
    await inspector.evaluate("[isSecureContext, typeof indexedDB, typeof crypto.subtle, typeof WebAssembly]"),
    [true, 'object', 'object', 'object'],
  );
  expect('the saved window size was restored', await inspector.evaluate('[innerWidth, innerHeight]'), [1100, 700]);
  expect(
    'a page request reaches the router and its answer comes back',
    await inspector.evaluate(
      "fetch('/_shell/offline', { method: 'POST', body: new TextEncoder().encode('[]') }).then((r) => r.headers.get('content-type'))",
    ),
    'application/json; charset=utf-8',
  );
  // The web UI asks the service about its session as it starts: through the shell's proxy.
  await until("the page's own request through the shell", 30_000, () => upstreamSeen.length > 0);
  console.log(`ok - the page's own requests reached the upstream through the shell: ${upstreamSeen.join(', ')}`);
  // A Blob body would crash WebKit's UI process; the page script hands bytes over instead.
  expect(
    'a Blob body is answered, and the program lives',
    await inspector.evaluate("fetch('/_shell/offline', { method: 'POST', body: new Blob(['[]']) }).then((r) => r.status > 0)"),
    true,
  );

  expect(
    'a large attachment arrives whole through the streamed answer',
    await inspector.evaluate(
      `fetch('/api/attachments/${bigFile}/raw').then((r) => r.arrayBuffer()).then((b) => [b.byteLength, new Uint8Array(b).reduce((s, x) => (s * 31 + x) >>> 0, 0)])`,
    ),
    [big.length, checksum(big)],
  );
  // An attachment's bytes as the app sends them (an ArrayBuffer with progress): past what the
  // shell holds whole, they go on to the service while WebKit still hands them over.
  expect(
    'a large upload reaches the service whole',
    await inspector.evaluate(`new Promise((resolve) => {
      const bytes = new Uint8Array(${big.length});
      for (let i = 0; i < bytes.length; i++) bytes[i] = ((i * 7919) >> 5) & 255;
      const xhr = new XMLHttpRequest();
      xhr.open('PUT', '/files/upload/smoke?t=x');
      xhr.setRequestHeader('content-type', 'application/pdf');
      xhr.upload.onprogress = () => {};
      xhr.onload = () => resolve(xhr.status);
      xhr.onerror = () => resolve(0);
      xhr.send(bytes.buffer);
    })`),
    200,
  );
  expect('the service got every byte of it', uploads, [{ type: 'application/pdf', length: big.length, sum: checksum(big) }]);
  const page = await inspector.evaluate('location.href');
  await inspector.evaluate(
    `new Promise((done) => { const f = document.createElement('iframe'); f.src = '/api/attachments/${scriptedFile}/raw'; f.onload = () => done(true); document.body.append(f); setTimeout(() => done(false), 3000); })`,
  );
  await inspector.evaluate(`location.assign('/api/attachments/${scriptedFile}/raw')`).catch(() => {});
  await sleep(1500);
  expect('script in an attachment runs neither in a frame nor as the page', await inspector.evaluate("localStorage.getItem('attack')"), null);
  expect('the window does not open an attachment as its page', await inspector.evaluate('location.href'), page);

  // The load event can come before the first frame is on the screen.
  await until('the first frame', 10_000, () => inspector.evaluate('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))'));
  await sleep(300);
  expect(
    'a notification request is accepted',
    await inspector.evaluate(
      "fetch('/_shell/notify', { method: 'POST', body: JSON.stringify({ title: ' Smoke title ', body: 'Smoke body' }) }).then((r) => r.status)",
    ),
    204,
  );
  await until('the notification on the session bus', 15_000, () => monitored.includes('"Smoke title"'));
  console.log('ok - the notification reached the session bus');

  xwdToPng(screenFile(artefacts), join(artefacts, 'window.png'), { x: 20, y: 30, width: 1100, height: 700 });
  console.log(`# screenshot: ${join(artefacts, 'window.png')}`);

  const second = spawn(app, [`fernquill://auth/callback?code=${code}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  second.stderr.on('data', (d) => log.write(`[second start] ${d}`));
  const [status] = await Promise.race([once(second, 'exit'), sleep(30_000).then(() => ['timeout'])]);
  expect('the second start exits at once', status, 0);
  expect('the first program runs on', firstExit, null);
  const target = `fernquill://localhost/login?oauth=${code}`;
  await until('the deep link navigation', 30_000, documentIs(target));
  console.log(`ok - the deep link brought the page to ${target}`);
  inspector.close();

  first.kill('SIGTERM');
  await until('the program to end', 20_000, () => firstExit);
  expect('the program ends normally on SIGTERM', firstExit, { status: 0, signal: null });
  const text = readFileSync(stateFile, 'utf8');
  const written = JSON.parse(text);
  expect('the window-state file keeps its member order', Object.keys(written.main), members);
  expect('the window-state file is indented by two spaces', text, JSON.stringify(written, null, 2));
  expect('the window size was written at exit', [written.main.width, written.main.height], [1100, 700]);

  // Without a session bus the program still starts, on its own, and says so.
  const { NOTES_DEBUG_PORT: _, ...quiet } = env;
  const busless = await runToEnd(
    { ...quiet, DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(artefacts, 'no-bus')}` },
    /\[window\] page loaded/,
  );
  expect('without a session bus it warns that single instance is off', /no session bus: single instance is off/.test(busless.output), true);
  expect('and ends normally', busless.exit, { status: 0, signal: null });

  // A fatal set-up step ends the program with the fixed stop text, before any window exists.
  writeFileSync(join(artefacts, 'not-a-folder'), '');
  const failed = await runToEnd({ ...env, XDG_DATA_HOME: join(artefacts, 'not-a-folder') }, null);
  expect(
    'a fatal set-up step stops the program with the stop text',
    [failed.exit.status, /^Failed to setup app: error encountered during setup hook: .*not-a-folder/m.test(failed.output)],
    [1, true],
  );
  monitor.kill();
  console.log('smoke test passed');
  process.exit(0);
} catch (e) {
  console.error(`not ok - ${e.message}`);
  console.error(output.split('\n').slice(-30).join('\n'));
  if (!firstExit) first.kill('SIGKILL');
  monitor.kill();
  process.exit(1);
}
