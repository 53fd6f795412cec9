// The session in a keyring that is locked when the program starts (a keyring password that
// differs from the log-in password, automatic log-in): the window and its page come up while the
// keyring's own prompt asks for the password; a dismissed prompt leaves the saved sign-in where
// it is and the page says so; "Try again" with the password signs the user in with it; the
// program ends at once on SIGTERM or SIGINT while the prompt is up; a new sign-in past the locked
// keyring goes to the private file and into the keyring once it is open.
// Runs under a virtual display and a private session bus, with xdotool as the user's hands.
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  axeViolations, clickButton, expect, fakeService, freePort, launch, programEnv, sleep, until,
} from './common.mjs';
import { Inspector } from './inspector.mjs';
import { screenFile, xwdToPng } from './screenshot.mjs';

const [app, artefacts] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const axe = readFileSync(join(here, '../../../webui/node_modules/axe-core/axe.min.js'), 'utf8');
const password = 'keyring password';
const home = join(artefacts, 'keyring-home');
const dataDir = join(home, 'data', 'app.fernquill.desktop');
const runtime = mkdtempSync(join(tmpdir(), 'fq-keyring-'));
chmodSync(runtime, 0o700);
const keyringEnv = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_RUNTIME_DIR: runtime };
const log = join(artefacts, 'keyring.log');

function keyring(args, input) {
  // Bounded: a keyring call waiting on an unanswered prompt would otherwise hang the session.
  return execFileSync(args[0], args.slice(1), { env: keyringEnv, input, encoding: 'utf8', timeout: 30_000 });
}
const lock = () =>
  keyring(['gdbus', 'call', '--session', '--dest', 'org.freedesktop.secrets', '--object-path',
    '/org/freedesktop/secrets', '--method', 'org.freedesktop.Secret.Service.Lock',
    "['/org/freedesktop/secrets/collection/login']"]);
const stored = () => {
  try {
    return keyring(['secret-tool', 'lookup', 'service', 'app.fernquill.desktop', 'account', 'session']);
  } catch {
    return null; // locked or missing
  }
};

// The prompt is the one visible window that is not the program's.
function prompt() {
  let ids = [];
  try {
    ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', ''], { encoding: 'utf8' }).split('\n').filter(Boolean);
  } catch {
    return null; // none at all
  }
  for (const id of ids) {
    try {
      const name = execFileSync('xdotool', ['getwindowname', id], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
      if (name !== 'Fernquill') return id;
    } catch {
      // gone meanwhile
    }
  }
  return null;
}
// Dismisses whatever prompt is up until the page shows the locked-keyring message.
async function dismissUntilMessage(inspector) {
  const shows = `(document.body ? document.body.innerText : '').includes('Your saved sign-in is locked')`;
  await until('the locked-keyring message', 60_000, async () => {
    if (await inspector.evaluate(shows).catch(() => false)) return true;
    const id = prompt();
    if (id) {
      try {
        answerPrompt(id, null);
      } catch {
        // the window went while it was answered
      }
    }
    return false;
  });
}
function answerPrompt(id, text) {
  execFileSync('xdotool', ['windowfocus', '--sync', id], { stdio: 'ignore' });
  if (text !== null) {
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
    execFileSync('xdotool', ['type', '--delay', '15', text]);
  }
  execFileSync('xdotool', ['key', '--clearmodifiers', text === null ? 'Escape' : 'Return']);
}

mkdirSync(dataDir, { recursive: true });
writeFileSync(join(dataDir, '.window-state.json'), JSON.stringify({ main: { width: 1100, height: 700, x: 20, y: 30, prev_x: 20, prev_y: 30, maximized: false, visible: true, decorated: true, fullscreen: false } }, null, 2));

const service = await fakeService({ token: 'tok-stored', issue: 'tok-new' });
let run;
try {
  // A keyring with a password, holding the session of an earlier run, locked.
  keyring(['gnome-keyring-daemon', '--unlock', '--components=secrets'], password);
  // The daemon takes its bus name a moment after it returns. Asked before that, the bus would
  // start a second daemon without the unlocked keyring, whose prompt nobody answers.
  await until('the keyring daemon on the bus', 20_000, () =>
    keyring(['gdbus', 'call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.secrets']).includes('true'));
  keyring(['secret-tool', 'store', '--label=session.app.fernquill.desktop', 'service', 'app.fernquill.desktop', 'account', 'session'], 'tok-stored');
  lock();

  const port = await freePort();
  const env = programEnv(home, service.url, { NOTES_DEBUG_PORT: String(port), XDG_RUNTIME_DIR: runtime });
  run = launch(app, env, log);
  const first = await until('the keyring prompt', 60_000, prompt);
  await run.loaded();
  expect('the page loaded while the keyring prompt is up', prompt() === first, true);
  expect('nothing reached the service while the keyring was asked', service.seen, []);

  const inspector = await Inspector.connect(port, 20_000);
  await dismissUntilMessage(inspector);
  console.log('ok - a dismissed prompt leads to the locked-keyring message');
  expect('the service was not asked without the saved session', service.seen, []);
  expect('the saved session is still in the keyring file', existsSync(join(dataDir, 'session')), false);
  expect('accessibility violations on the message', await axeViolations(inspector, axe), []);
  await sleep(300);
  xwdToPng(screenFile(artefacts), join(artefacts, 'keyring-locked.png'), { x: 20, y: 30, width: 1100, height: 700 });

  expect('"Try again" is there', await clickButton(inspector, 'Try again'), true);
  // Typed keys can miss a prompt that takes its focus late on a busy machine: a prompt still up
  // after a while is answered again, its field cleared first.
  let answeredAt = 0;
  await until('a session check with the stored session', 60_000, () => {
    if (service.seen.some((s) => s.call.startsWith('GET /auth/session') && s.bearer === 'tok-stored')) return true;
    const id = prompt();
    if (id && Date.now() - answeredAt > 8_000) {
      try {
        answerPrompt(id, password);
        answeredAt = Date.now();
      } catch {
        // the window went while it was answered
      }
    }
    return false;
  });
  console.log('ok - "Try again" with the password signs in with the stored session');
  expect('no second sign-in was needed', service.seen.filter((s) => s.call.startsWith('POST /auth/sign-in')), []);
  inspector.close();
  expect('the program ends normally on SIGTERM', await run.stop(), { status: 0, signal: null });

  // Ending while the prompt is up, by signal.
  for (const signal of ['SIGTERM', 'SIGINT']) {
    lock();
    run = launch(app, programEnv(home, service.url, { XDG_RUNTIME_DIR: runtime }), log);
    const shown = await until('the keyring prompt', 60_000, prompt);
    await run.loaded();
    const asked = Date.now();
    expect(`${signal} while the prompt is up ends the program`, await run.stop(signal, 5_000), { status: 0, signal: null });
    console.log(`#   in ${Date.now() - asked} ms`);
    const left = await until('the prompt to go', 10_000, () => prompt() !== shown || 'gone').catch(() => null);
    if (prompt() === shown) answerPrompt(shown, null); // a prompt the keyring kept up
    console.log(`# the prompt ${left ? 'went with the program' : 'stayed after the program'}`);
  }

  // Going on without the keyring: the new session waits in the private file for the keyring.
  service.seen.length = 0;
  run = launch(app, programEnv(home, service.url, { NOTES_DEBUG_PORT: String(port), XDG_RUNTIME_DIR: runtime }), log);
  await until('the keyring prompt', 60_000, prompt);
  const again = await Inspector.connect(port, 20_000);
  await dismissUntilMessage(again);
  expect('"Sign in" is there', await clickButton(again, 'Sign in'), true);
  await until('the sign-in page', 30_000, () => again.evaluate('location.pathname').then((p) => p === '/login', () => false));
  const signIn = `fetch('/auth/sign-in', { method: 'POST', headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email: 'ada@example.test', password: 'pw', native: true }) }).then((r) => r.status)`;
  // A write that asked the keyring would hold the answer until someone typed its password.
  const signedInAt = Date.now();
  expect('a new sign-in past the locked keyring is answered without asking the keyring',
    [await again.evaluate(signIn, 20_000), Date.now() - signedInAt < 15_000], [200, true]);
  const file = join(dataDir, 'session');
  expect('its session is in the private file', [readFileSync(file, 'utf8'), statSync(file).mode & 0o777], ['tok-new', 0o600]);
  again.close();
  expect('ends normally', await run.stop(), { status: 0, signal: null });

  keyring(['gnome-keyring-daemon', '--replace', '--unlock', '--components=secrets'], password);
  service.seen.length = 0;
  run = launch(app, programEnv(home, service.url, { XDG_RUNTIME_DIR: runtime }), log);
  await run.loaded();
  await until('the file moved into the open keyring', 30_000, () => !existsSync(file) && stored() === 'tok-new');
  console.log('ok - the next start with the keyring open moved the session into it');
  await until('a session check with the new session', 30_000, () =>
    service.seen.some((s) => s.call.startsWith('GET /auth/session') && s.bearer === 'tok-new'));
  console.log('ok - and signed in with it');
  expect('ends normally', await run.stop(), { status: 0, signal: null });
  console.log('keyring session passed');
  process.exit(0);
} catch (e) {
  console.error(`not ok - ${e.message}`);
  if (run) console.error(run.output.split('\n').slice(-30).join('\n'));
  if (run && !run.exit) run.child.kill('SIGKILL');
  process.exit(1);
}
