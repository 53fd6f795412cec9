// What the browser tests run against: the reference service and the development host on free
// loopback ports with their own temporary folders, and Debian's Chromium. Everything started
// here is stopped by stop(), also after a failed test.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
export const DEVHOST = process.env.FERNQUILL_DEVHOST ?? path.join(root, 'build/fernquill-devhost');
const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';
const IDENTIFIER = 'app.fernquill.desktop';

// Without the background-networking flags Chromium keeps calling out to the closed network.
const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

interface Started {
  child: ChildProcess;
  lines: string[];
  /** Everything the program wrote on standard output and standard error so far. */
  output(): string;
}

/** Starts a program and waits until it printed `count` lines on standard output. */
function launch(command: string, args: string[], env: NodeJS.ProcessEnv, count: number, what: string): Promise<Started> {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    const lines: string[] = [];
    const output: string[] = [];
    let stderr = '';
    child.stderr?.on('data', (chunk: Buffer) => {
      output.push(chunk.toString());
      stderr = (stderr + chunk.toString()).slice(-4000);
    });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${what} did not start within 60 s:\n${stderr}`));
    }, 60_000);
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} exited with ${code}:\n${stderr}`));
    });
    createInterface({ input: child.stdout! }).on('line', (line) => {
      lines.push(line);
      output.push(`${line}\n`);
      if (lines.length === count) {
        clearTimeout(timer);
        child.removeAllListeners('exit');
        resolve({ child, lines, output: () => output.join('') });
      }
    });
  });
}

/** The host keeps its secrets in the protected fallback files: it has no credential vault. */
function fallbackFile(file: string): string | null {
  try {
    const value = readFileSync(file, 'utf8').trim();
    return value === '' ? null : value;
  } catch {
    return null;
  }
}

function stopChild(child: ChildProcess | undefined): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const force = setTimeout(() => child.kill('SIGKILL'), 5_000);
    child.once('exit', () => {
      clearTimeout(force);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

/** One installation of the app: its own host (and so its own session) and browser context. */
export interface Device {
  /** The local origin, e.g. http://fernquill.localhost:41234 */
  origin: string;
  context: BrowserContext;
  page: Page;
  /** The session token this host keeps for its page, if any. */
  sessionToken(): string | null;
  /** The MFA trust value this host keeps, if any. */
  trustValue(): string | null;
  /** The host's application data and cache folders (XDG_DATA_HOME, XDG_CACHE_HOME). */
  folders: { data: string; cache: string };
  /** Everything the host has written on standard output and standard error. */
  log(): string;
  close(): Promise<void>;
}

export interface Stack {
  notes: string;
  sync: string;
  serviceData: string;
  browser: Browser;
  /** A new device: a host of its own with fresh folders, and a browser context admitted to it;
   *  `devhost` runs another build of the host (a baseline). */
  device(options?: { devhost?: string }): Promise<Device>;
  /** A host of its own with fresh folders, for another browser: its key address (which admits
   *  the browser that opens it) and a stop. */
  host(): Promise<{ keyUrl: string; origin: string; close(): Promise<void> }>;
  stopService(): Promise<void>;
  startService(): Promise<void>;
  stop(): Promise<void>;
}

export interface StackOptions {
  /** Settings of the reference service on top of the test defaults. */
  serviceEnv?: Record<string, string>;
  /** Extra arguments of every development host, given the service's address. */
  hostArgs?(service: { notes: string }): string[];
}

export async function startStack(options: StackOptions = {}): Promise<Stack> {
  const dir = mkdtempSync(path.join(tmpdir(), 'fq-e2e-'));
  const serviceData = path.join(dir, 'service');
  let service: ChildProcess | undefined;
  const hosts = new Set<ChildProcess>();
  let browser: Browser | undefined;

  const stop = async () => {
    await browser?.close().catch(() => {});
    await Promise.all([...[...hosts].map(stopChild), stopChild(service)]);
    rmSync(dir, { recursive: true, force: true });
  };

  try {
    let ports = { notes: '0', sync: '0' };
    const runService = async () => {
      const started = await launch(
        path.join(root, 'scripts/service'),
        [],
        {
          ...process.env,
          SERVICE_PORT: ports.notes,
          SYNC_PORT: ports.sync,
          SERVICE_DATA: serviceData,
          SERVICE_QUIET: '1',
          SERVICE_TEST_ROUTES: '1',
          SYNC_KEEPALIVE: '5',
          ...options.serviceEnv,
        },
        2,
        'the reference service',
      );
      service = started.child;
      return started.lines;
    };
    const lines = await runService();
    const notes = lines.find((l) => l.startsWith('notes: '))!.slice(7);
    const sync = lines.find((l) => l.startsWith('sync: '))!.slice(6);
    ports = { notes: new URL(notes).port, sync: new URL(sync).port };

    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
    const opened = browser;
    let devices = 0;
    const startHost = async (n: number, devhost = DEVHOST) => {
      const started = await launch(
        devhost,
        options.hostArgs?.({ notes }) ?? [],
        {
          ...process.env,
          NOTES_SERVER: notes,
          NOTES_SYNC: sync,
          XDG_DATA_HOME: path.join(dir, `device-${n}`, 'data'),
          XDG_CACHE_HOME: path.join(dir, `device-${n}`, 'cache'),
        },
        1,
        'the development host',
      );
      hosts.add(started.child);
      return { keyUrl: started.lines[0]!.trim(), child: started.child, output: started.output };
    };

    return {
      notes,
      sync,
      serviceData,
      browser: opened,
      async host() {
        devices += 1;
        const { keyUrl, child } = await startHost(devices);
        return {
          keyUrl,
          origin: new URL(keyUrl).origin,
          async close() {
            await stopChild(child);
            hosts.delete(child);
          },
        };
      },
      async device(options = {}) {
        devices += 1;
        const xdgData = path.join(dir, `device-${devices}`, 'data');
        const xdgCache = path.join(dir, `device-${devices}`, 'cache');
        const { keyUrl, child, output } = await startHost(devices, options.devhost);
        const host = { child, output };
        const context = await opened.newContext({ ignoreHTTPSErrors: true, locale: 'en-US' });
        const page = await context.newPage();
        await page.goto(keyUrl);
        return {
          origin: new URL(keyUrl).origin,
          context,
          page,
          sessionToken: () => fallbackFile(path.join(xdgData, IDENTIFIER, 'session')),
          trustValue: () => fallbackFile(path.join(xdgData, IDENTIFIER, 'mfa-trust')),
          folders: { data: xdgData, cache: xdgCache },
          log: host.output,
          async close() {
            await context.close().catch(() => {});
            await stopChild(host.child);
            hosts.delete(host.child);
          },
        };
      },
      stopService: () => stopChild(service),
      async startService() {
        await runService();
      },
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
