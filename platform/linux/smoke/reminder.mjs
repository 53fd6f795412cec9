// A reminder reaches the desktop: a note with a deadline due in a moment and a reminder on it are
// put on the reference service; the real program signs in, syncs them into its local database,
// raises the desktop notification (seen on the session bus) and acknowledges the reminder, which
// its upload carries back to the service. Leaves app.log and reminder.png behind.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createWriteStream, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Inspector } from './inspector.mjs';
import { screenFile, xwdToPng } from './screenshot.mjs';

const [app, artefacts, root] = process.argv.slice(2);
const Database = createRequire(join(root, 'service', 'package.json'))('better-sqlite3');
const home = join(artefacts, 'home');
const serviceData = join(artefacts, 'service');
mkdirSync(home, { recursive: true });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, timeoutMs, probe) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(250);
  }
}
function expect(what, actual, expected) {
  if (JSON.stringify(actual) !== JSON.stringify(expected))
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  console.log(`ok - ${what}`);
}
function serviceRow(sql, ...params) {
  const db = new Database(join(serviceData, 'service.db'), { readonly: true, fileMustExist: true });
  try {
    return db.prepare(sql).get(...params);
  } finally {
    db.close();
  }
}

const children = [];
function start(command, args, env) {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  return child;
}

const log = createWriteStream(join(artefacts, 'app.log'));
let inspector;
try {
  // --- the service, an account, and a note with a reminder due within the next minute -----
  const service = start(join(root, 'scripts', 'service'), [], {
    ...process.env,
    SERVICE_PORT: '0',
    SYNC_PORT: '0',
    SERVICE_DATA: serviceData,
    SERVICE_QUIET: '1',
  });
  service.stderr.on('data', (d) => log.write(`[service] ${d}`));
  const urls = {};
  createInterface({ input: service.stdout }).on('line', (line) => {
    const m = /^(notes|sync): (\S+)$/.exec(line);
    if (m) urls[m[1]] = m[2];
  });
  await until('the reference service', 60_000, () => urls.notes && urls.sync);

  const email = `reminder-${Date.now().toString(36)}@fernquill.test`;
  const password = 'correct horse battery';
  const signUp = await fetch(`${urls.notes}/auth/sign-up`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email, password, name: 'Ada' }),
  });
  expect('the account is made', signUp.status, 200);
  const cookie = signUp.headers.getSetCookie().find((c) => c.startsWith('fq_session=')).split(';')[0];
  const user = serviceRow('SELECT id FROM users WHERE email = ?', email);
  const notebook = serviceRow('SELECT id FROM notebooks WHERE owner_id = ? AND is_default = 1', user.id);

  // The program runs in UTC, so the deadline is written as UTC wall-clock time: the next whole
  // minute that is at least a minute away.
  const due = new Date(Math.floor((Date.now() + 60_000) / 60_000) * 60_000);
  const start_ = due.toISOString().slice(0, 16);
  const hhmm = start_.slice(11);
  const noteId = crypto.randomUUID();
  const reminderId = crypto.randomUUID();
  const now = new Date().toISOString();
  const event = { id: 'rent0001', start: start_, end: null, tz: null, repeat: null, title: 'Pay the rent', task: true, done: false };
  const upload = await fetch(`${urls.notes}/api/sync/upload`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', cookie },
    body: JSON.stringify({
      ops: [
        {
          op: 'PUT',
          type: 'notes',
          id: noteId,
          data: {
            owner_id: user.id, notebook_id: notebook.id, title: 'Home', snippet: `Pay the rent ${start_}`,
            plain_text: `Pay the rent ${start_}`, content_bytes: 0, word_count: 4, char_count: 29,
            has_todo_open: 1, has_todo_done: 0, has_encrypted: 0, source: 'app', is_template: 0,
            created_by: user.id, updated_by: user.id, created_at: now, updated_at: now,
            events: JSON.stringify([event]),
          },
        },
        {
          op: 'PUT',
          type: 'reminders',
          id: reminderId,
          data: { user_id: user.id, note_id: noteId, event_id: event.id, offset_min: 0, acked_until: now },
        },
      ],
    }),
  });
  expect('the note and its reminder reach the service', await upload.json(), { rejected: [] });

  // --- the program ------------------------------------------------------------------------------
  const probe = createServer().listen(0, '127.0.0.1');
  await once(probe, 'listening');
  const debugPort = probe.address().port;
  probe.close();

  const monitor = start('dbus-monitor', [
    '--session',
    "type='method_call',interface='org.freedesktop.Notifications'",
    "type='method_call',interface='org.freedesktop.portal.Notification'",
  ]);
  let monitored = '';
  monitor.stdout.on('data', (d) => (monitored += d));

  const program = start(app, [], {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    TZ: 'UTC',
    LANGUAGE: 'en',
    NOTES_SERVER: urls.notes,
    NOTES_SYNC: urls.sync,
    NOTES_DEBUG_PORT: String(debugPort),
    FERNQUILL_DEV_SYNC_CERT: join(serviceData, 'tls', 'cert.pem'),
  });
  let output = '';
  for (const s of [program.stdout, program.stderr])
    s.on('data', (d) => {
      output += d;
      log.write(d);
    });
  let exited = null;
  program.on('exit', (status, signal) => (exited = { status, signal }));
  await until('the page load', 90_000, () => {
    if (exited) throw new Error(`the program ended early: ${JSON.stringify(exited)}`);
    return /\[window\] page loaded/.test(output);
  });

  inspector = await Inspector.connect(debugPort, 20_000);
  const onPage = (path) => () => inspector.evaluate('location.pathname').then((p) => p === path, () => false);
  await until('the sign-in page', 30_000, onPage('/login'));
  // Typed the way React sees typing: the native value setter, then an input event.
  await inspector.evaluate(`(() => {
    const type = (selector, value) => {
      const input = document.querySelector(selector);
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    type('input[type="email"]', ${JSON.stringify(email)});
    type('input[type="password"]', ${JSON.stringify(password)});
    document.querySelector('input[type="password"]').form.requestSubmit();
    return true;
  })()`);
  await until('the signed-in application', 60_000, onPage('/home'));
  console.log('ok - signed in to the desktop program');

  const body = `Today, ${hhmm} · in «Home»`;
  await until('the reminder on the session bus', 200_000, () => monitored.includes('"Pay the rent"'));
  const call = monitored.slice(monitored.lastIndexOf('member=Notify'));
  expect('the notification names the deadline', call.includes('"Pay the rent"'), true);
  expect(`its body is "${body}"`, call.includes(`"${body}"`), true);

  await until('the acknowledgement on the service', 60_000, () =>
    serviceRow('SELECT acked_until FROM reminders WHERE id = ?', reminderId)?.acked_until === due.toISOString(),
  );
  console.log('ok - the reminder was acknowledged in the local database and uploaded');

  // The in-app toast names it too.
  await until('the toast', 10_000, () =>
    inspector.evaluate("document.querySelector('[role=status], .toast')?.textContent ?? ''").then((t) => t.includes('Pay the rent')),
  );
  xwdToPng(screenFile(artefacts), join(artefacts, 'reminder.png'), { x: 0, y: 0, width: 1280, height: 800 });
  console.log('reminder test passed');
} finally {
  inspector?.close();
  for (const child of children.reverse()) child.kill('SIGTERM');
  log.end();
}
