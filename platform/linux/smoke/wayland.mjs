// The program in a Wayland session: a headless weston compositor, no X display at all.
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, fakeService, freePort, launch, programEnv, until } from './common.mjs';
import { Inspector } from './inspector.mjs';

const [app, artefacts] = process.argv.slice(2);
const home = join(artefacts, 'wayland-home');
const dataDir = join(home, 'data', 'app.fernquill.desktop');
const runtime = mkdtempSync(join(tmpdir(), 'fq-wayland-'));
chmodSync(runtime, 0o700);
const socket = 'fq-smoke';
mkdirSync(dataDir, { recursive: true });
writeFileSync(join(dataDir, '.window-state.json'), JSON.stringify({ main: { width: 1100, height: 700, x: 0, y: 0, prev_x: 0, prev_y: 0, maximized: false, visible: true, decorated: true, fullscreen: false } }, null, 2));

const weston = spawn('weston', ['--backend=headless-backend.so', `--socket=${socket}`, '--width=1600', '--height=1000',
  '--idle-time=0', `--log=${join(artefacts, 'weston.log')}`], { env: { ...process.env, XDG_RUNTIME_DIR: runtime }, stdio: 'ignore' });
const service = await fakeService({ token: 'never' });
let run;
try {
  await until('the compositor', 20_000, () => existsSync(join(runtime, socket)));
  const port = await freePort();
  const { DISPLAY: _, ...noX } = programEnv(home, service.url, {
    NOTES_DEBUG_PORT: String(port), XDG_RUNTIME_DIR: runtime, WAYLAND_DISPLAY: socket, GDK_BACKEND: 'wayland',
  });
  run = launch(app, noX, join(artefacts, 'wayland.log'));
  await run.loaded();
  console.log('ok - the page loaded under Wayland');
  const inspector = await Inspector.connect(port, 20_000);
  expect('the saved window size was restored', await inspector.evaluate('[innerWidth, innerHeight]'), [1100, 700]);
  expect('a page request reaches the router', await inspector.evaluate("fetch('/_shell/session').then((r) => r.json())"), { state: 'ready' });
  expect('a copy outside an AppImage leaves updates to the package manager',
    await inspector.evaluate("fetch('/_shell/update', { method: 'POST', body: '{\"action\":\"check\"}' }).then((r) => r.json()).then((s) => [s.last, s.checkedAt])"),
    ['packageManager', null]);
  await until('the sign-in page', 30_000, () => inspector.evaluate('location.pathname').then((p) => p === '/login', () => false));
  console.log('ok - the web UI runs to its sign-in page');
  inspector.close();
  expect('ends normally on SIGTERM', await run.stop(), { status: 0, signal: null });
  console.log('wayland session passed');
  weston.kill();
  process.exit(0);
} catch (e) {
  console.error(`not ok - ${e.message}`);
  if (run) console.error(run.output.split('\n').slice(-30).join('\n'));
  if (run && !run.exit) run.child.kill('SIGKILL');
  weston.kill();
  process.exit(1);
}
