// Search on the device: the search window, the results with their highlights, the filter panel
// and the address in step, saved searches in the shortcuts, a PDF's extracted text, and all of
// it with the service stopped.
import { createHash, randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import Database from 'better-sqlite3';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createAccount, newEmail } from './service';
import { createNote, PASSWORD, signIn, waitForApp } from './app';
import { startStack, type Device, type Stack } from './stack';

const require = createRequire(import.meta.url);
const AXE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const SHOTS = process.env.FERNQUILL_SHOTS;

let stack: Stack;
let device: Device;
const email = newEmail('search');

async function expectAccessible(page: Page): Promise<void> {
  await page.evaluate(AXE);
  const violations = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(): Promise<{ violations: { id: string; nodes: { target: unknown }[] }[] }> } }).axe;
    const result = await axe.run();
    return result.violations.map((v) => `${v.id}: ${JSON.stringify(v.nodes.map((n) => n.target))}`);
  });
  expect(violations).toEqual([]);
}

async function shot(page: Page, name: string): Promise<void> {
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}.png` });
}

async function post(cookie: string, route: string, body: unknown): Promise<Record<string, unknown>> {
  const answer = await fetch(`${stack.notes}${route}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', cookie },
    body: JSON.stringify(body),
  });
  const json = (await answer.json()) as Record<string, unknown>;
  if (!answer.ok) throw new Error(`${route}: ${answer.status} ${JSON.stringify(json)}`);
  return json;
}

/** A note holding a scanned PDF whose extracted text is the only place its words are. */
async function seedScannedNote(cookie: string): Promise<void> {
  const db = new Database(path.join(stack.serviceData, 'service.db'), { readonly: true, fileMustExist: true });
  const notebookId = (
    db
      .prepare('SELECT n.id FROM notebooks n JOIN users u ON u.id = n.owner_id WHERE u.email = ?')
      .get(email) as { id: string }
  ).id;
  db.close();
  const noteId = randomUUID();
  const at = new Date().toISOString();
  await post(cookie, '/api/sync/upload', {
    ops: [{ op: 'PUT', type: 'notes', id: noteId, data: { notebook_id: notebookId, title: 'Paperwork', created_at: at, updated_at: at } }],
  });
  const bytes = Buffer.from('%PDF-1.4 scan');
  const presigned = await post(cookie, '/api/attachments/presign', {
    note_id: noteId,
    sha256: createHash('sha256').update(bytes).digest('hex'),
    size: bytes.length,
    mime: 'application/pdf',
    file_name: 'scan.pdf',
  });
  await post(cookie, `/test/attachments/${String(presigned.attachment_id)}/extraction`, {
    text: 'Invoice from Zanzibar Traders, total due in January',
  });
}

function resultList(page: Page) {
  return page.getByRole('list', { name: 'Search results' });
}

function query(page: Page): string {
  return new URL(page.url()).searchParams.get('q') ?? '';
}

beforeAll(async () => {
  stack = await startStack();
  const cookie = await createAccount(stack.notes, email, PASSWORD, 'Sam');
  await seedScannedNote(cookie);
  device = await stack.device();
  await device.page.setViewportSize({ width: 1280, height: 820 });
  await signIn(device.page, device.origin, email);
  await waitForApp(device.page);
});
afterAll(async () => {
  await stack?.stop();
});

describe('search', () => {
  it('finds a note by its attachment text through the search window', async () => {
    const { page } = device;
    await createNote(page, 'Café plans');
    const text = page.getByRole('textbox', { name: 'Note text' });
    await text.click();
    await page.keyboard.type('Meet at the café on Friday');
    await expect.poll(() => page.getByRole('list', { name: 'Note list' }).innerText(), { timeout: 15_000 }).toContain('Meet at');

    await page.keyboard.press('Control+k');
    const input = page.getByRole('combobox', { name: 'Search query' });
    await input.waitFor();
    // Before any input: the recent notes, to be walked with the arrows.
    // The note view has listboxes of its own: look only inside the window's.
    const results = page.locator('.search-window [role="listbox"]');
    await expect.poll(() => results.innerText()).toMatch(/recent notes/i);
    await input.fill('zanz');
    await expect.poll(() => results.getByRole('option').first().innerText()).toContain('“zanz”');
    await shot(page, 'search-window');
    await expectAccessible(page);
    await input.press('Enter');

    await page.waitForURL((url) => url.pathname.startsWith('/search'));
    expect(query(page)).toBe('zanz');
    await expect.poll(() => resultList(page).innerText(), { timeout: 30_000 }).toContain('Paperwork');
    expect(await resultList(page).innerText()).not.toContain('Café');
  });

  it('lights up matches in the list and the open note, accents aside', async () => {
    const { page } = device;
    await page.goto(`${device.origin}/search?q=cafe`);
    await waitForApp(page);
    await expect.poll(() => resultList(page).locator('mark').allInnerTexts(), { timeout: 15_000 }).toContain('Café');
    // The first result opens by itself in a wide window, with its words lit up.
    await expect.poll(() => page.locator('.note-editor .search-hit').allInnerTexts(), { timeout: 15_000 }).toEqual(['café']);
    await expect.poll(() => page.locator('.search-count').innerText()).toBe('1 note found');
    await shot(page, 'search-results');
    await expectAccessible(page);
  });

  it('keeps the filter panel and the address in step', async () => {
    const { page } = device;
    await page.goto(`${device.origin}/search?q=${encodeURIComponent('zanzibar todo:*')}`);
    await waitForApp(page);
    await page.getByRole('button', { name: 'Filters' }).click();
    const panel = page.getByRole('group', { name: 'Filters' });
    await expect.poll(() => panel.getByRole('checkbox', { name: 'To-do' }).isChecked(), { timeout: 15_000 }).toBe(true);
    await expect.poll(() => page.locator('.list-pane').innerText(), { timeout: 15_000 }).toContain('Nothing found');

    await panel.getByRole('checkbox', { name: 'To-do' }).uncheck();
    await panel.getByRole('checkbox', { name: 'PDF' }).check();
    await expect.poll(() => query(page)).toBe('zanzibar resource:application/pdf');
    await expect.poll(() => resultList(page).innerText()).toContain('Paperwork');

    await panel.getByRole('combobox', { name: 'Since' }).first().selectOption('week');
    await expect.poll(() => query(page)).toBe('zanzibar created:week resource:application/pdf');
    await expect.poll(() => page.locator('.search-count').innerText()).toBe('1 note found');
    expect(await resultList(page).innerText()).toContain('Paperwork');
    await shot(page, 'search-filters');
    await expectAccessible(page);

    await panel.getByRole('button', { name: 'Clear the filters' }).click();
    await expect.poll(() => query(page)).toBe('zanzibar');
  });

  it('saves a search into the shortcuts', async () => {
    const { page } = device;
    await page.getByRole('button', { name: 'Save search' }).click();
    const dialog = page.getByRole('dialog', { name: 'Save search' });
    await dialog.getByLabel('Name').fill('Invoices');
    expect(await dialog.getByRole('checkbox', { name: 'Add to shortcuts' }).isChecked()).toBe(true);
    await expectAccessible(page);
    await dialog.getByRole('button', { name: 'Save search' }).click();
    await expect.poll(() => page.getByText('Search saved to shortcuts').count()).toBe(1);
    const shortcuts = page.getByRole('navigation', { name: 'Shortcuts' });
    await expect.poll(() => shortcuts.innerText()).toContain('Invoices');

    await page.goto(`${device.origin}/notes`);
    await waitForApp(page);
    await shortcuts.getByRole('link', { name: 'Invoices' }).click();
    await expect.poll(() => query(page)).toBe('zanzibar');
    await expect.poll(() => resultList(page).innerText()).toContain('Paperwork');
  });

  it('keeps searching with the service stopped', async () => {
    const { page } = device;
    await stack.stopService();
    try {
      await page.goto(`${device.origin}/notes`);
      await waitForApp(page);
      await page.getByRole('button', { name: /^Search/ }).click();
      const input = page.getByRole('combobox', { name: 'Search query' });
      await input.fill('friday');
      await input.press('Enter');
      await expect.poll(() => resultList(page).innerText(), { timeout: 15_000 }).toContain('Café plans');
      // The saved search and the recent ones stay offered.
      await page.keyboard.press('Control+k');
      await expect.poll(() => page.getByRole('listbox').innerText()).toMatch(/recent searches[\s\S]*friday[\s\S]*saved searches[\s\S]*Invoices/i);
      // The arrows walk past the recent searches to the saved one; Enter runs it.
      const chosen = page.getByRole('listbox').getByRole('option', { selected: true });
      for (let i = 0; i < 4 && !(await chosen.count() && (await chosen.innerText()).includes('Invoices')); i++) {
        await page.keyboard.press('ArrowDown');
      }
      expect(await chosen.innerText()).toContain('Invoices');
      await page.keyboard.press('Enter');
      await expect.poll(() => query(page)).toBe('zanzibar');
      await expect.poll(() => resultList(page).innerText()).toContain('Paperwork');
    } finally {
      await stack.startService();
    }
  });
});
