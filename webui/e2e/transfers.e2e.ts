// Import and export as a person uses them: files brought in through Settings (a Markdown file
// into the chosen notebook, an ENEX file as a notebook of its own) with the finished toast and
// its "Open", files refused before any upload, a notebook exported from its menu and saved, an
// export of everything downloaded from the list, and a note's "Download PDF".
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { expectAccessible, PASSWORD, shot, signIn, waitForApp } from './app';
import { createAccount, newEmail } from './service';
import { startStack, type Device, type Stack } from './stack';

const LONG = 60_000;
let stack: Stack;
let device: Device;

beforeAll(async () => {
  stack = await startStack();
  const email = newEmail('transfers');
  await createAccount(stack.notes, email, PASSWORD);
  device = await stack.device();
  await signIn(device.page, device.origin, email);
  await waitForApp(device.page);
  await device.page.locator('.sync-indicator').filter({ hasText: 'Synced' }).waitFor({ timeout: 30_000 });
});
afterAll(async () => {
  await stack?.stop();
});

const toast = (page: Page) => page.locator('.toast-text');

const MARKDOWN = '# Packing list\n\n- [ ] passport\n- [x] tickets\n\nRemember the **charger**.\n';

const ENEX = `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE en-export SYSTEM "http://xml.evernote.com/pub/evernote-export4.dtd">
<en-export export-date="20240105T101500Z" application="Notes" version="10">
  <note>
    <title>Harbour walk</title>
    <created>20231102T083000Z</created>
    <updated>20231103T090000Z</updated>
    <tag>walks</tag>
    <content><![CDATA[<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE en-note SYSTEM "http://xml.evernote.com/pub/enml2.dtd"><en-note><div>Start at the <b>lighthouse</b>.</div></en-note>]]></content>
  </note>
  <note>
    <title>Bakery</title>
    <created>20231104T083000Z</created>
    <updated>20231104T083000Z</updated>
    <content><![CDATA[<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE en-note SYSTEM "http://xml.evernote.com/pub/enml2.dtd"><en-note><div>Rye loaf on Fridays.</div></en-note>]]></content>
  </note>
</en-export>
`;

async function openTab(page: Page): Promise<void> {
  await page.goto(`${device.origin}/settings/transfers`);
  await page.getByRole('heading', { name: 'Import', exact: true }).waitFor({ timeout: LONG });
}

async function chooseFile(page: Page, name: string, content: string | Buffer): Promise<void> {
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Choose files…' }).click();
  await (await chooser).setFiles({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(content) });
}

describe('import', () => {
  it('refuses unknown and oversized files before any upload', async () => {
    const { page } = device;
    await page.setViewportSize({ width: 1280, height: 860 });
    await openTab(page);
    const uploads: string[] = [];
    page.on('request', (r) => {
      if (r.url().includes('/api/transfers/upload-url')) uploads.push(r.url());
    });

    await chooseFile(page, 'letter.rtf', '{\\rtf1 hello}');
    await page.getByText('“letter.rtf” — we cannot read this format yet. Use .enex, .md, .zip with Markdown, .html, .txt or .docx.').waitFor();

    // A dropped file that says it is 60 MB: the size is checked before its bytes are read.
    await page.evaluate(() => {
      const file = new File(['# small in truth'], 'huge.md');
      Object.defineProperty(file, 'size', { value: 60 * 1024 * 1024 });
      const data = new DataTransfer();
      data.items.add(file);
      const drop = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data });
      Object.defineProperty(drop, 'dataTransfer', { value: { files: [file], types: ['Files'] } });
      document.querySelector('.import-drop')!.dispatchEvent(drop);
    });
    await page.getByText('“huge.md” — 60 MB, which is more than 50 MB. Split the file into parts.').waitFor();
    expect(uploads).toEqual([]);
    await expectAccessible(page);
  });

  it('brings in a Markdown file and an ENEX file, says when each is finished and opens the note', async () => {
    const { page } = device;
    await openTab(page);
    // The default notebook comes first in the choice.
    const choice = page.getByLabel('Import into');
    expect(await choice.locator('option').first().innerText()).toMatch(/\(default\)$/);

    await chooseFile(page, 'Packing.MD', MARKDOWN);
    await expect.poll(() => toast(page).innerText(), { timeout: LONG }).toBe('Import finished: 1 note');
    await expect.poll(() => page.locator('.transfer').first().innerText()).toContain('Markdown import');
    expect(await page.locator('.transfer').first().innerText()).toContain('Packing.MD');

    await chooseFile(page, 'Walks.enex', ENEX);
    await expect.poll(() => toast(page).innerText(), { timeout: LONG }).toBe('Import finished: 2 notes');
    const row = page.locator('.transfer').first();
    expect(await row.innerText()).toContain('ENEX import');
    expect(await row.innerText()).toContain('Done');
    expect(await row.innerText()).toContain('2 notes');
    await shot(page, 'transfers-tab');
    await expectAccessible(page);

    await page.locator('.toast').getByRole('button', { name: 'Open' }).click();
    await page.waitForURL(/\/notes\/[0-9a-f-]{36}$/, { timeout: LONG });
    await expect.poll(() => page.locator('.note-editor').innerText(), { timeout: LONG }).toMatch(/lighthouse|Rye loaf/);
  });
});

describe('export', () => {
  it('exports a notebook to Markdown from its menu and saves the file', async () => {
    const { page } = device;
    await page.goto(`${device.origin}/notebooks`);
    const walks = page.locator('.manage-row').filter({ hasText: 'Walks' });
    await walks.waitFor({ timeout: LONG });
    const name = (await walks.locator('.manage-name span').first().innerText()).trim();
    await walks.getByRole('button', { name: `Actions for “${name}”` }).click();
    await page.getByRole('menuitem', { name: 'Export…' }).click();
    const dialog = page.getByRole('dialog', { name: `Export “${name}”` });
    await dialog.waitFor();
    // A notebook offers no PDF.
    expect(await dialog.getByRole('radio').evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value))).toEqual([
      'export_markdown',
      'export_html',
      'export_enex',
      'export_account',
    ]);
    expect(await dialog.getByRole('radio', { name: 'Markdown (.zip)' }).isChecked()).toBe(true);
    await expectAccessible(page);
    await shot(page, 'export-dialog');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.setViewportSize({ width: 600, height: 860 });
    await shot(page, 'export-dialog-dark-600');
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.emulateMedia({ colorScheme: 'light' });

    const [download] = await Promise.all([page.waitForEvent('download', { timeout: LONG }), dialog.getByRole('button', { name: 'Export', exact: true }).click()]);
    expect(download.url()).toMatch(/^blob:/);
    expect(download.suggestedFilename()).toMatch(/\.zip$/);
    const saved = readFileSync((await download.path())!);
    expect(saved.subarray(0, 2).toString()).toBe('PK');
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => toast(page).innerText()).toBe('Export downloaded');
  });

  it('exports everything as ENEX from the tab and downloads it from the list', async () => {
    const { page } = device;
    await openTab(page);
    await page.getByLabel('Format').selectOption('export_enex');
    await page.getByRole('button', { name: 'Export', exact: true }).click();
    const row = page.locator('.transfer').filter({ hasText: 'ENEX export' }).first();
    await expect.poll(() => row.innerText(), { timeout: LONG }).toContain('Done');
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: LONG }), row.getByRole('button', { name: /^Download/ }).click()]);
    expect(download.suggestedFilename()).toMatch(/\.enex$/);
    const text = readFileSync((await download.path())!, 'utf8');
    expect(text).toContain('<en-export');
    expect(text).toContain('Harbour walk');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.setViewportSize({ width: 600, height: 860 });
    await shot(page, 'transfers-tab-dark-600');
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.emulateMedia({ colorScheme: 'light' });
  });

  it("offers printing to PDF for a note when the service makes no PDF files", async () => {
    const { page } = device;
    await page.goto(`${device.origin}/notes`);
    const row = page.getByRole('button', { name: 'Actions for “Bakery”' });
    await row.waitFor({ timeout: LONG });
    await row.click();
    const entries = await page.getByRole('menuitem').allInnerTexts();
    // Export and PDF sit between the note's info and printing.
    expect(entries.slice(entries.indexOf('Note info'), entries.indexOf('Note info') + 4)).toEqual(['Note info', 'Export…', 'Download PDF', 'Print']);
    await page.getByRole('menuitem', { name: 'Download PDF' }).click();
    const dialog = page.getByRole('dialog', { name: 'PDF of “Bakery”' });
    await dialog.getByRole('button', { name: 'Print or PDF' }).waitFor({ timeout: LONG });
    expect(await dialog.innerText()).toContain('This export format is not supported');
    await expectAccessible(page);
    await dialog.getByRole('button', { name: 'Cancel' }).click();

    await row.click();
    const after = await page.getByRole('menuitem').allInnerTexts();
    expect(after).not.toContain('Download PDF');
    expect(after).toContain('Print or PDF');
    await page.keyboard.press('Escape');
  });
});
