// A small client of WebKitGTK's WebDriver (WebKitWebDriver driving WebKitGTK's MiniBrowser) under a
// virtual display: the engine the desktop program runs, with real key events.
import { spawn, type ChildProcess } from 'node:child_process';
import { createServer } from 'node:net';

const MINIBROWSER = process.env.WEBKIT_MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

async function freePort(): Promise<number> {
  const server = createServer().listen(0, '127.0.0.1');
  await new Promise((r) => server.once('listening', r));
  const { port } = server.address() as { port: number };
  await new Promise((r) => server.close(r));
  return port;
}

/** Polls `probe` until it gives something truthy; a throwing probe counts as not yet. */
export async function until<T>(what: string, probe: () => Promise<T | null | undefined | false>, ms = 60_000): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe().catch(() => null);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

export interface WebKitSession {
  navigate(url: string): Promise<void>;
  url(): Promise<string>;
  find(css: string): Promise<string>;
  click(element: string): Promise<void>;
  /** A click with a key held down, e.g. '\uE009' (Control) or '\uE008' (Shift). */
  clickWith(element: string, key: string): Promise<void>;
  /** The handles of the session's open windows. */
  windows(): Promise<string[]>;
  sendKeys(element: string, text: string): Promise<void>;
  /** Key presses as the keyboard makes them, to whatever has the focus. */
  typeKeys(text: string): Promise<void>;
  run<T>(script: string, ...args: unknown[]): Promise<T>;
  screenshot(): Promise<Buffer>;
  close(): Promise<void>;
}

export async function startWebKit(): Promise<WebKitSession> {
  const port = await freePort();
  const driver: ChildProcess = spawn('xvfb-run', ['-a', '-s', '-screen 0 1400x1000x24', 'dbus-run-session', '--', 'WebKitWebDriver', `--port=${port}`], {
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  let log = '';
  driver.stderr?.on('data', (d: Buffer) => (log = (log + d.toString()).slice(-4000)));
  const base = `http://127.0.0.1:${port}`;
  const call = async <T>(method: string, path: string, body?: unknown): Promise<T> => {
    const answer = await fetch(base + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await answer.json()) as { value: T & { error?: string; message?: string } };
    if (!answer.ok) throw new Error(`${method} ${path}: ${json.value?.error} ${json.value?.message}`);
    return json.value;
  };
  const deadline = Date.now() + 30_000;
  for (;;) {
    try {
      await call('GET', '/status');
      break;
    } catch {
      if (Date.now() > deadline) throw new Error(`WebKitWebDriver did not start: ${log}`);
      await new Promise((r) => setTimeout(r, 200));
    }
  }
  const session = await call<{ sessionId: string }>('POST', '/session', {
    capabilities: {
      alwaysMatch: {
        // The reference service's sync host has a certificate of its own making.
        acceptInsecureCerts: true,
        'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] },
      },
    },
  });
  const s = `/session/${session.sessionId}`;
  const stop = () => {
    try {
      if (driver.pid) process.kill(-driver.pid, 'SIGTERM');
    } catch {
      // already gone
    }
  };
  return {
    navigate: (url) => call('POST', `${s}/url`, { url }),
    url: () => call('GET', `${s}/url`),
    async find(css) {
      const found = await call<Record<string, string>>('POST', `${s}/element`, { using: 'css selector', value: css });
      return found[ELEMENT]!;
    },
    click: (element) => call('POST', `${s}/element/${element}/click`, {}),
    async clickWith(element, key) {
      await call('POST', `${s}/actions`, {
        actions: [
          {
            type: 'key',
            id: 'keyboard',
            actions: [{ type: 'keyDown', value: key }, { type: 'pause' }, { type: 'pause' }, { type: 'pause' }, { type: 'keyUp', value: key }],
          },
          {
            type: 'pointer',
            id: 'mouse',
            parameters: { pointerType: 'mouse' },
            actions: [
              { type: 'pause' },
              { type: 'pointerMove', origin: { [ELEMENT]: element }, x: 0, y: 0 },
              { type: 'pointerDown', button: 0 },
              { type: 'pointerUp', button: 0 },
              { type: 'pause' },
            ],
          },
        ],
      });
      await call('DELETE', `${s}/actions`);
    },
    windows: () => call('GET', `${s}/window/handles`),
    sendKeys: (element, text) => call('POST', `${s}/element/${element}/value`, { text }),
    typeKeys: (text) =>
      call('POST', `${s}/actions`, {
        actions: [
          {
            type: 'key',
            id: 'keyboard',
            actions: [...text].flatMap((key) => [
              { type: 'keyDown', value: key },
              { type: 'keyUp', value: key },
            ]),
          },
        ],
      }),
    run: (script, ...args) => call('POST', `${s}/execute/sync`, { script, args }),
    async screenshot() {
      return Buffer.from(await call<string>('GET', `${s}/screenshot`), 'base64');
    },
    async close() {
      await call('DELETE', s).catch(() => undefined);
      stop();
    },
  };
}
