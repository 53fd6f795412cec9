// Updates as a user meets them: the host finds a newer signed release on a download site, the
// banner offers it, "Later" puts it off for good, "Update and restart" downloads it with
// progress, and Settings tells the outcome. The development host cannot replace itself, so the
// installation is refused at its last step: the banner offers it again and Settings says why.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { signUp, waitForApp } from './app';
import { expectAccessible, shot } from './axe';
import { newEmail } from './service';
import { startStack, type Device, type Stack } from './stack';

// An AppImage as far as the package check looks (ELF, "AI", type 2), big enough that its
// download lasts a few of the banner's one-second polls when sent slowly.
const PACKAGE = Buffer.concat([Buffer.from('\x7fELF\x02\x01\x01\0AI\x02', 'latin1'), Buffer.alloc(3 << 20, 0x7a)]);
const CHUNKS = 30;
const CHUNK_PAUSE_MS = 150;

let keys: string;
let site: Server;
let siteUrl: string;
let stack: Stack;
let device: Device;

function sign(file: string): string {
  execFileSync('minisign', ['-S', '-q', '-s', path.join(keys, 'key.sec'), '-m', file, '-x', `${file}.minisig`, '-t', 'release']);
  return readFileSync(`${file}.minisig`).toString('base64');
}

async function startSite(manifest: () => object): Promise<void> {
  site = createServer((req, res) => {
    if (req.url === '/latest.json') {
      res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(manifest()));
      return;
    }
    if (req.url !== '/Fernquill.AppImage') {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(PACKAGE.length) });
    const size = Math.ceil(PACKAGE.length / CHUNKS);
    let sent = 0;
    const next = () => {
      if (res.destroyed) return;
      res.write(PACKAGE.subarray(sent, sent + size));
      sent += size;
      if (sent >= PACKAGE.length) res.end();
      else setTimeout(next, CHUNK_PAUSE_MS);
    };
    next();
  });
  await new Promise<void>((resolve) => site.listen(0, '127.0.0.1', resolve));
  siteUrl = `http://127.0.0.1:${(site.address() as AddressInfo).port}`;
}

beforeAll(async () => {
  keys = mkdtempSync(path.join(tmpdir(), 'fq-update-keys-'));
  execFileSync('minisign', ['-G', '-W', '-p', path.join(keys, 'key.pub'), '-s', path.join(keys, 'key.sec')], {
    stdio: 'ignore',
  });
  writeFileSync(path.join(keys, 'package'), PACKAGE);
  const signature = sign(path.join(keys, 'package'));
  await startSite(() => ({ version: '99.0.0', notes: 'Faster start', url: `${siteUrl}/Fernquill.AppImage`, signature }));
  const pubkey = readFileSync(path.join(keys, 'key.pub')).toString('base64');
  stack = await startStack({
    hostArgs: () => ['--update-endpoint', `${siteUrl}/latest.json`, '--update-pubkey', pubkey, '--update-first-check-ms', '100'],
  });
  device = await stack.device();
  await device.page.setViewportSize({ width: 1280, height: 860 });
  await signUp(device.page, device.origin, newEmail('update'), 'Ada');
});

afterAll(async () => {
  await stack?.stop();
  await new Promise((resolve) => site?.close(resolve));
  rmSync(keys, { recursive: true, force: true });
});

const banner = () => device.page.getByRole('region', { name: 'Update', exact: true });

describe('updates', () => {
  it('offers a newer release in the banner, and "Later" puts it off across reloads', async () => {
    const { page } = device;
    // The host checks at start; the page reads the outcome when it next loads.
    await expect
      .poll(() => page.evaluate(async () => ((await (await fetch('/_shell/update')).json()) as { last: string }).last), {
        timeout: 20_000,
      })
      .toBe('available');
    await page.reload();
    await waitForApp(page);
    await expect.poll(() => banner().innerText(), { timeout: 15_000 }).toContain('Fernquill 99.0.0 is available.');
    await expectAccessible(page);
    await shot(page, 'update-banner');

    await banner().getByRole('button', { name: 'Later' }).click();
    await expect.poll(() => banner().count()).toBe(0);
    await page.reload();
    await waitForApp(page);
    await page.waitForTimeout(1_500);
    expect(await banner().count()).toBe(0);
    // Settings still tells of it.
    await page.goto(`${device.origin}/settings/documents`);
    await expect.poll(() => page.locator('main').innerText(), { timeout: 15_000 }).toContain('Fernquill 99.0.0 is available.');
  });

  it('downloads with progress on "Update and restart", and a refused installation is offered again and reported', async () => {
    const { page } = device;
    await page.evaluate(() => localStorage.removeItem('notes:update-dismissed'));
    await page.reload();
    await waitForApp(page);
    await banner().getByRole('button', { name: 'Update and restart' }).click();
    await expect
      .poll(() => banner().innerText(), { timeout: 15_000 })
      .toMatch(/Downloading the update… \d+%/);
    await expect.poll(() => banner().getByRole('progressbar').count()).toBe(1);
    await shot(page, 'update-downloading');
    // The installation is refused: the banner offers the release again, for another try.
    await expect
      .poll(() => banner().getByRole('button', { name: 'Update and restart' }).count(), { timeout: 30_000 })
      .toBe(1);
    await page.goto(`${device.origin}/settings/documents`);
    await expect
      .poll(() => page.locator('main').innerText(), { timeout: 15_000 })
      .toContain('Could not check or install the update. Try again later.');
  });
});
