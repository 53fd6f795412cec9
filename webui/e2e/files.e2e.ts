// Files in a note across two devices of one account, in Chromium against the development host
// and the reference service: an image, a PDF and a zip added on one device show on the other,
// the PDF opens on its page and its words reach the service, and it still opens from the
// host's offline copy when the service is away. Refusals and failed uploads keep the text.
import path from 'node:path';
import Database from 'better-sqlite3';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makePdf } from '../../service/test/pdfFixture';
import { createNote, editorOf, expectAccessible, shot, shotsInEveryLook, signIn, signUp, syncIndicatorText, waitForApp } from './app';
import { newEmail } from './service';
import { startStack, type Device, type Stack } from './stack';

const LONG = 60_000;
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR42mP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==',
  'base64',
);
const PDF = makePdf({ pages: ['harbour repair invoice', 'second page', 'third page'] });
// A zip holding nothing: its bytes are what matter here.
const ZIP = Buffer.from([0x50, 0x4b, 0x05, 0x06, ...new Array(18).fill(0)]);

let stack: Stack;
let a: Device;
let b: Device;
const email = newEmail('files');

beforeAll(async () => {
  stack = await startStack();
  a = await stack.device();
  b = await stack.device();
  await signUp(a.page, a.origin, email, 'Ada');
  await signIn(b.page, b.origin, email);
  await waitForApp(b.page);
});
afterAll(async () => {
  await stack?.stop();
});

/** Pastes files into the note's text as the clipboard would hand them over. */
async function paste(page: Page, files: { name: string; type: string; bytes: Buffer }[]): Promise<void> {
  await editorOf(page).evaluate(
    (el, list) => {
      const data = new DataTransfer();
      for (const f of list) data.items.add(new File([Uint8Array.from(atob(f.b64), (c) => c.charCodeAt(0))], f.name, { type: f.type }));
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    },
    files.map((f) => ({ name: f.name, type: f.type, b64: f.bytes.toString('base64') })),
  );
}

function attachmentRow(fileName: string): Record<string, unknown> | undefined {
  const db = new Database(path.join(stack.serviceData, 'service.db'), { readonly: true, fileMustExist: true });
  try {
    return db.prepare('SELECT * FROM attachments WHERE file_name = ? ORDER BY created_at DESC').get(fileName) as
      | Record<string, unknown>
      | undefined;
  } finally {
    db.close();
  }
}

const card = (page: Page, name: string) => page.locator('.attachment-card').filter({ hasText: name });

async function noteWithText(page: Page, origin: string, title: string, text: string): Promise<string> {
  if (!page.url().startsWith(origin)) await page.goto(origin);
  await waitForApp(page);
  const id = await createNote(page, title);
  await editorOf(page).click();
  await page.keyboard.type(text);
  return id;
}

describe('files in a note', () => {
  let noteId: string;

  it('adds an image, a PDF and a zip on one device and shows them on the other', async () => {
    const { page, origin } = a;
    noteId = await noteWithText(page, origin, 'Harbour works', 'Invoices for the harbour.');
    await paste(page, [{ name: 'dot.png', type: 'image/png', bytes: PNG }]);
    const image = editorOf(page).locator('img');
    await image.waitFor({ timeout: LONG });
    expect(await image.getAttribute('src')).toMatch(/^\/api\/attachments\/[0-9a-f-]{36}\/raw$/);

    await paste(page, [{ name: 'invoice.pdf', type: 'application/pdf', bytes: PDF }]);
    await expect.poll(() => card(page, 'invoice.pdf').getAttribute('data-state'), { timeout: LONG }).toBe('uploaded');

    await page.getByRole('button', { name: 'Insert block' }).click();
    const chooser = page.waitForEvent('filechooser');
    await page.getByRole('option', { name: /^File/ }).click();
    await (await chooser).setFiles({ name: 'photos.zip', mimeType: 'application/zip', buffer: ZIP });
    await expect.poll(() => card(page, 'photos.zip').getAttribute('data-state'), { timeout: LONG }).toBe('uploaded');
    await shot(page, 'files-device-a');

    // The service reads the PDF's words for search.
    await expect.poll(() => attachmentRow('invoice.pdf')?.extracted_text, { timeout: LONG }).toMatch(/harbour repair invoice/);
    expect(attachmentRow('photos.zip')).toMatchObject({ status: 'ready', extracted_text: null });

    const other = b.page;
    await other.goto(`${b.origin}/notes/${noteId}`);
    await editorOf(other).locator('img').waitFor({ timeout: LONG });
    const pdfCard = card(other, 'invoice.pdf');
    await pdfCard.locator('img.attachment-preview').waitFor({ timeout: LONG });
    expect(await pdfCard.locator('.attachment-pages').innerText()).toBe('3 pages');
    expect(await pdfCard.locator('img.attachment-preview').evaluate((img: HTMLImageElement) => img.naturalWidth)).toBeGreaterThan(300);
    await card(other, 'photos.zip').waitFor();
    expect(await editorOf(other).innerText()).toContain('Invoices for the harbour.');
    await shotsInEveryLook(other, 'files-device-b');
  });

  it('opens the PDF on its page, also from the offline copy when the service is away', async () => {
    const { page } = b;
    await card(page, 'invoice.pdf').dblclick();
    await page.waitForURL(/\/attachment\/[0-9a-f-]{36}$/);
    const pdfUrl = page.url();
    await expect.poll(() => page.getByLabel('File name').inputValue()).toBe('invoice.pdf');
    await expect.poll(() => page.locator('.attachment-page-head').innerText()).toMatch(/PDF · \d+ KB · added/);
    const shown = page.locator('iframe.attachment-pdf, canvas.pdf-page');
    await shown.first().waitFor({ timeout: LONG });
    await expect.poll(() => page.locator('.attachment-recognised summary').innerText(), { timeout: LONG }).toBe(
      'Recognised text — search uses it',
    );
    await shotsInEveryLook(page, 'files-pdf-page');
    await expectAccessible(page);

    // A web view without a PDF viewer of its own: pdf.js draws the pages in the page.
    await page.addInitScript(() => Object.defineProperty(Navigator.prototype, 'pdfViewerEnabled', { get: () => false }));
    await page.reload();
    const drawn = page.locator('canvas.pdf-page');
    await expect.poll(() => drawn.count(), { timeout: LONG }).toBe(3);
    await expect
      .poll(() =>
        drawn.first().evaluate((canvas: HTMLCanvasElement) => {
          const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
          return data.some((v, i) => i % 4 !== 3 && v < 128);
        }),
      )
      .toBe(true);
    await page.getByRole('link', { name: 'Open PDF' }).waitFor();
    await shot(page, 'files-pdf-pages');
    await expectAccessible(page);

    // The shell keeps the three files for offline use.
    await expect
      .poll(() => page.evaluate(async () => (await (await fetch('/_shell/offline')).json()) as { ready: number; total: number }), {
        timeout: LONG,
      })
      .toMatchObject({ total: 3, ready: 3 });

    await stack.stopService();
    try {
      await page.goto(pdfUrl);
      await page.locator('iframe.attachment-pdf, canvas.pdf-page').first().waitFor({ timeout: LONG });
      expect(await page.getByText('Could not open the file').count()).toBe(0);
    } finally {
      await stack.startService();
    }
  });

  it('keeps the text when the note limit refuses a file, when an upload fails and is retried, and across a reload mid-upload', async () => {
    const { page, origin } = a;
    const id = await noteWithText(page, origin, 'Refusals', 'Text that must stay.');
    const text = () => editorOf(page).innerText();

    await page.route('**/api/attachments/presign', (route) =>
      route.fulfill({ status: 402, contentType: 'application/json', body: JSON.stringify({ error: 'note_limit', kind: 'noteBytes' }) }),
    );
    await paste(page, [{ name: 'big.zip', type: 'application/zip', bytes: ZIP }]);
    await expect.poll(() => page.locator('.toast-text').innerText(), { timeout: LONG }).toMatch(/^“big\.zip” will not fit: a note with its files is limited to 200 MB$/);
    expect(await card(page, 'big.zip').count()).toBe(0);
    expect(await text()).toContain('Text that must stay.');
    await page.unroute('**/api/attachments/presign');

    let failures = 1;
    await page.route('**/files/upload/**', (route) => (failures-- > 0 ? route.fulfill({ status: 500, body: '' }) : route.fallback()));
    await paste(page, [{ name: 'notes.txt', type: 'text/plain', bytes: Buffer.from('retry me please') }]);
    const retried = card(page, 'notes.txt');
    await expect.poll(() => retried.getAttribute('data-state'), { timeout: LONG }).toBe('failed');
    expect(await retried.innerText()).toContain('Upload failed');
    await shot(page, 'files-upload-failed');
    await retried.getByRole('button', { name: 'Retry' }).click();
    await expect.poll(() => retried.getAttribute('data-state'), { timeout: LONG }).toBe('uploaded');
    expect(await text()).toContain('Text that must stay.');
    await page.unroute('**/files/upload/**');

    // An upload that never ends, cut off by a reload.
    await page.route('**/files/upload/**', () => {});
    await paste(page, [{ name: 'stuck.txt', type: 'text/plain', bytes: Buffer.from('never arrives') }]);
    await expect.poll(() => card(page, 'stuck.txt').getAttribute('data-state'), { timeout: LONG }).toBe('uploading');
    // The card with its upload key must reach the local database before the reload.
    await page.waitForTimeout(1500);
    await page.unroute('**/files/upload/**');
    await page.reload();
    await waitForApp(page);
    await page.goto(`${origin}/notes/${id}`);
    await editorOf(page).waitFor({ timeout: LONG });
    await shot(page, 'files-after-reload');
    await expect.poll(() => card(page, 'stuck.txt').getAttribute('data-state'), { timeout: LONG }).toBe('failed');
    expect(await text()).toContain('Text that must stay.');
    expect(await card(page, 'notes.txt').getAttribute('data-state')).toBe('uploaded');

    // The indicator says so, and the sync panel lists it too; its bytes went with the page, so
    // there is nothing to retry there: the card asks for the file again.
    await expect.poll(() => syncIndicatorText(page), { timeout: LONG }).toBe('1 file not uploaded');
    await page.locator('.sync-indicator').click();
    const panel = page.getByRole('dialog', { name: 'Sync' });
    await expect.poll(() => panel.innerText(), { timeout: LONG }).toContain('stuck.txt');
    expect(await panel.innerText()).toContain('not uploaded');
    expect(await panel.innerText()).toContain('Could not upload “stuck.txt”: the upload was cut off when the app closed or reloaded');
    expect(await panel.getByRole('button', { name: 'Retry' }).count()).toBe(0);
    await shot(page, 'files-panel-after-reload');
    await expectAccessible(page);
    await page.keyboard.press('Escape');

    const chooser = page.waitForEvent('filechooser');
    await card(page, 'stuck.txt').getByRole('button', { name: 'Choose the file again…' }).click();
    await (await chooser).setFiles({ name: 'stuck.txt', mimeType: 'text/plain', buffer: Buffer.from('arrives at last') });
    await expect.poll(() => card(page, 'stuck.txt').getAttribute('data-state'), { timeout: LONG }).toBe('uploaded');
    await expect.poll(() => syncIndicatorText(page), { timeout: LONG }).toBe('Synced');
    await page.locator('.sync-indicator').click();
    await expect.poll(() => panel.innerText(), { timeout: LONG }).not.toContain('stuck.txt');
    await page.keyboard.press('Escape');
  });
});
