// Attachments are the users' files, answered on the app's own origin: a file with script in it,
// opened in a frame or as a page, must not run as the app, neither through the host's proxy nor
// from its offline cache, while images, PDF and text still reach the page as they are.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { createNote, signUp } from './app';
import { newEmail, serviceRow } from './service';
import { startStack, type Device, type Stack } from './stack';

// Each tries to act with the app's rights: keep a mark in its storage, end its session.
const ATTACK = `localStorage.setItem('attack', document.title || 'ran');
fetch('/auth/sign-out', { method: 'POST', credentials: 'include', body: '{}' });`;
const HTML = `<!doctype html><title>html</title><p>hello</p><script>${ATTACK}</script>`;
const SVG = `<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" onload="localStorage.setItem('attack','onload')">
<script>${ATTACK}</script><rect width="20" height="20" fill="teal"/></svg>`;
const XHTML = `<html xmlns="http://www.w3.org/1999/xhtml"><head><title>xhtml</title></head><body><script>${ATTACK}</script></body></html>`;
// A one-pixel PNG and the smallest PDF header a reader recognises.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);
const PDF = '%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n';
const TEXT = 'plain words of a text file';

interface Stored {
  id: string;
  sha256: string;
  mime: string;
  size: number;
}

let stack: Stack;
let device: Device;
let page: Page;
const files: Record<string, Stored> = {};

/** Adds a file to a note as the web UI does: presign, upload to the given address, complete. */
async function upload(noteId: string, name: string, mime: string, bytes: Buffer): Promise<Stored> {
  return page.evaluate(
    async ({ noteId, name, mime, b64 }) => {
      const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', data));
      const sha256 = [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
      const post = async (path: string, body: unknown) => {
        const r = await fetch(path, {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify(body),
        });
        if (!r.ok) throw new Error(`${path}: ${r.status} ${await r.text()}`);
        return (await r.json()) as Record<string, string>;
      };
      const presigned = await post('/api/attachments/presign', {
        note_id: noteId, sha256, size: data.length, mime, file_name: name, width: null, height: null,
      });
      if (presigned.upload_url) {
        const put = await fetch(presigned.upload_url, { method: 'PUT', headers: { 'content-type': mime }, body: data.buffer });
        if (!put.ok) throw new Error(`upload: ${put.status}`);
      }
      await post(`/api/attachments/${presigned.attachment_id}/complete`, {});
      return { id: presigned.attachment_id!, sha256, mime, size: data.length };
    },
    { noteId, name, mime, b64: bytes.toString('base64') },
  );
}

const raw = (f: Stored) => `/api/attachments/${f.id}/raw`;

async function headersOf(f: Stored): Promise<Record<string, string>> {
  return page.evaluate(async (url) => {
    const r = await fetch(url, { cache: 'no-store' });
    await r.arrayBuffer();
    return Object.fromEntries([...r.headers.entries()]);
  }, raw(f));
}

async function stillSignedIn(): Promise<boolean> {
  return page.evaluate(async () => {
    const r = await fetch('/auth/session');
    return ((await r.json()) as { user?: unknown }).user != null;
  });
}

/** Opens the scripted files in frames of the app and as pages of their own; nothing may run. */
async function nothingRuns(serviceUp: boolean): Promise<void> {
  await page.evaluate((urls) => {
    for (const url of urls) {
      const frame = document.createElement('iframe');
      frame.src = url;
      document.body.append(frame);
    }
  }, [raw(files.html!), raw(files.svg!), raw(files.xhtml!)]);
  for (const f of [files.html!, files.svg!, files.xhtml!]) {
    const opened = await device.context.newPage();
    await opened.goto(`${device.origin}${raw(f)}`).catch(() => {}); // a download, not a page
    await opened.waitForTimeout(300);
    await opened.close();
  }
  await page.waitForTimeout(1000);
  expect(await page.evaluate(() => localStorage.getItem('attack'))).toBeNull();
  expect(device.sessionToken()).not.toBeNull();
  if (serviceUp) expect(await stillSignedIn()).toBe(true);
  await page.evaluate(() => document.querySelectorAll('iframe').forEach((f) => f.remove()));
}

/** What the page's viewer needs still works: images draw, PDF and text bytes arrive whole. */
async function viewerWorks(): Promise<void> {
  const sizes = await page.evaluate(async (urls) => {
    const load = (url: string) =>
      new Promise<number>((resolve) => {
        const img = new Image();
        img.onload = () => resolve(img.naturalWidth);
        img.onerror = () => resolve(-1);
        img.src = url;
      });
    return Promise.all(urls.map(load));
  }, [raw(files.png!), raw(files.svg!)]);
  expect(sizes).toEqual([1, 20]);
  const [pdf, text] = await page.evaluate(
    async (urls) => Promise.all(urls.map(async (u) => (await fetch(u)).text())),
    [raw(files.pdf!), raw(files.text!)],
  );
  expect(pdf).toBe(PDF);
  expect(text).toBe(TEXT);
  // Text opened in a frame shows as text.
  await page.evaluate((url) => {
    const frame = document.createElement('iframe');
    frame.src = url;
    frame.name = 'text-view';
    document.body.append(frame);
  }, raw(files.text!));
  await expect
    .poll(() => page.frame({ name: 'text-view' })?.evaluate(() => document.body.innerText).catch(() => ''))
    .toBe(TEXT);
  await page.evaluate(() => document.querySelectorAll('iframe').forEach((f) => f.remove()));
}

beforeAll(async () => {
  stack = await startStack();
  device = await stack.device();
  page = device.page;
});
afterAll(async () => {
  await stack?.stop();
});

describe('attachments on the app origin', () => {
  it('are added to a note through the host, as the web UI adds them', async () => {
    await signUp(page, device.origin, newEmail('files'));
    const noteId = await createNote(page, 'Files');
    await expect.poll(() => serviceRow(stack.serviceData, 'notes', noteId)?.id, { timeout: 30_000 }).toBe(noteId);
    files.html = await upload(noteId, 'page.html', 'text/html', Buffer.from(HTML));
    files.svg = await upload(noteId, 'drawing.svg', 'image/svg+xml', Buffer.from(SVG));
    files.xhtml = await upload(noteId, 'page.xhtml', 'application/xhtml+xml', Buffer.from(XHTML));
    files.png = await upload(noteId, 'dot.png', 'image/png', PNG);
    files.pdf = await upload(noteId, 'paper.pdf', 'application/pdf', Buffer.from(PDF));
    files.text = await upload(noteId, 'notes.txt', 'text/plain', Buffer.from(TEXT));
  });

  it('come from the service inert as documents, and script in them never runs', async () => {
    for (const f of [files.html!, files.svg!, files.xhtml!]) {
      const h = await headersOf(f);
      expect(h['content-security-policy']).toBe('sandbox');
      expect(h['x-content-type-options']).toBe('nosniff');
      expect(h['content-disposition']).toMatch(/^attachment/);
      expect(h['x-notes-cache']).toBeUndefined();
    }
    const png = await headersOf(files.png!);
    expect(png['content-security-policy']).toBe('sandbox');
    expect(png['content-disposition']).toMatch(/^inline/);
    await nothingRuns(true);
    await viewerWorks();
  });

  it('come from the offline cache just as inert, with the service gone', async () => {
    const all = Object.values(files);
    await page.evaluate(async (list) => {
      await fetch('/_shell/offline', { method: 'POST', body: JSON.stringify({ files: list, complete: true }) });
    }, all);
    await expect
      .poll(
        () => page.evaluate(async () => ((await (await fetch('/_shell/offline')).json()) as { ready: number }).ready),
        { timeout: 30_000 },
      )
      .toBe(all.length);
    await stack.stopService();
    // Whatever the browser kept of the service's answers must not stand in for the host's.
    const cdp = await device.context.newCDPSession(page);
    await cdp.send('Network.clearBrowserCache');
    await cdp.detach();
    try {
      for (const f of [files.html!, files.svg!, files.xhtml!]) {
        const h = await headersOf(f);
        expect(h['x-notes-cache']).toBe('hit');
        expect(h['content-security-policy']).toBe('sandbox');
        expect(h['x-content-type-options']).toBe('nosniff');
        expect(h['content-disposition']).toBe('attachment');
      }
      await nothingRuns(false);
      await viewerWorks();
    } finally {
      await stack.startService();
    }
    expect(await stillSignedIn()).toBe(true);
  });
});
