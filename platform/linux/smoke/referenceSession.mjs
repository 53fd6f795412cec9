// Desktop sessions against the real reference service (developer builds only: the program must
// trust the service's self-signed sync certificate). The service runs on free ports with its
// data in the artefact folder; an account is made on it, the program is started for it and
// signed in through its window.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Inspector } from './inspector.mjs';
import { expect, freePort, until } from './common.mjs';

export const PASSWORD = 'correct horse battery';

export function referenceSession({ root, artefacts, log }) {
  const Database = createRequire(join(root, 'service', 'package.json'))('better-sqlite3');
  const home = join(artefacts, 'home');
  const serviceData = join(artefacts, 'service');
  const children = [];
  const start = (command, args, env) => {
    const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    children.push(child);
    return child;
  };
  const query = (method) => (sql, ...params) => {
    const db = new Database(join(serviceData, 'service.db'), { readonly: true, fileMustExist: true });
    try {
      return db.prepare(sql)[method](...params);
    } finally {
      db.close();
    }
  };
  const session = {
    home,
    urls: {},
    start,
    serviceRow: query('get'),
    serviceRows: query('all'),
    inspector: null,

    async startService() {
      const service = start(join(root, 'scripts', 'service'), [], {
        ...process.env,
        SERVICE_PORT: '0',
        SYNC_PORT: '0',
        SERVICE_DATA: serviceData,
        SERVICE_QUIET: '1',
      });
      service.stderr.on('data', (d) => log.write(`[service] ${d}`));
      createInterface({ input: service.stdout }).on('line', (line) => {
        const m = /^(notes|sync): (\S+)$/.exec(line);
        if (m) session.urls[m[1]] = m[2];
      });
      await until('the reference service', 60_000, () => session.urls.notes && session.urls.sync);
    },

    /** Makes an account; its email and the session cookie the service gave it. */
    async signUp(prefix) {
      const email = `${prefix}-${Date.now().toString(36)}@fernquill.test`;
      const answer = await fetch(`${session.urls.notes}/auth/sign-up`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ email, password: PASSWORD, name: 'Ada' }),
      });
      expect('the account is made', answer.status, 200);
      const cookie = answer.headers.getSetCookie().find((c) => c.startsWith('fq_session=')).split(';')[0];
      return { email, cookie };
    },

    /** Starts the program for the service, waits for its page and connects the inspector. */
    async startProgram(app, extraEnv = {}) {
      const debugPort = await freePort();
      const program = start(app, [], {
        ...process.env,
        HOME: home,
        XDG_DATA_HOME: join(home, 'data'),
        XDG_CACHE_HOME: join(home, 'cache'),
        XDG_CONFIG_HOME: join(home, 'config'),
        LANGUAGE: 'en',
        NOTES_SERVER: session.urls.notes,
        NOTES_SYNC: session.urls.sync,
        NOTES_DEBUG_PORT: String(debugPort),
        FERNQUILL_DEV_SYNC_CERT: join(serviceData, 'tls', 'cert.pem'),
        ...extraEnv,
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
      session.inspector = await Inspector.connect(debugPort, 20_000);
      return session.inspector;
    },

    onPage: (pattern) => () => session.inspector.evaluate('location.pathname').then((p) => pattern.test(p), () => false),

    /** Signs in through the window's sign-in page and waits for the app's home. */
    async signInThroughWindow(email) {
      await until('the sign-in page', 30_000, session.onPage(/^\/login$/));
      // Typed the way React sees typing: the native value setter, then an input event.
      await session.inspector.evaluate(`(() => {
        const type = (selector, value) => {
          const input = document.querySelector(selector);
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
          input.dispatchEvent(new Event('input', { bubbles: true }));
        };
        type('input[type="email"]', ${JSON.stringify(email)});
        type('input[type="password"]', ${JSON.stringify(PASSWORD)});
        document.querySelector('input[type="password"]').form.requestSubmit();
        return true;
      })()`);
      await until('the signed-in application', 60_000, session.onPage(/^\/home$/));
      console.log('ok - signed in to the desktop program');
    },

    close() {
      session.inspector?.close();
      for (const child of children.reverse()) child.kill('SIGTERM');
    },
  };
  return session;
}
