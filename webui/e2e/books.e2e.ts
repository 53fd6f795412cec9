// A book in a note, in Chromium against the development host and the reference service: the
// book's card shows its cover, a double click opens it on the attachment page, pages turn, and
// the place is still there after a reload.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sampleBook } from '../src/reader/testing/sampleBook';
import { signUp } from './app';
import { noteWithBook } from './books';
import { newEmail } from './service';
import { startStack, type Device, type Stack } from './stack';

const require = createRequire(import.meta.url);
const AXE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const SHOTS = process.env.FERNQUILL_SHOTS;

let stack: Stack;
let device: Device;
const email = newEmail('books');

beforeAll(async () => {
  stack = await startStack();
  device = await stack.device();
  await signUp(device.page, device.origin, email, 'Ada');
});
afterAll(async () => {
  await stack?.stop();
});

async function shot(page: Page, name: string): Promise<void> {
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}.png` });
}

async function expectAccessible(page: Page): Promise<void> {
  await page.evaluate(AXE);
  const violations = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(): Promise<{ violations: { id: string; nodes: { target: unknown }[] }[] }> } }).axe;
    const result = await axe.run();
    return result.violations.map((v) => `${v.id}: ${JSON.stringify(v.nodes.map((n) => n.target))}`);
  });
  expect(violations).toEqual([]);
}

describe('a book in a note', () => {
  it('shows its cover, opens in the reader from its card, and keeps the place across a reload', async () => {
    const { page, origin } = device;
    const { noteId, attachmentId } = await noteWithBook(stack, email, sampleBook(), 'The Garden Year.epub');

    await page.goto(`${origin}/notes/${noteId}`);
    const card = page.locator('.attachment-card');
    await card.waitFor({ timeout: 60_000 });
    const cover = card.locator('img.attachment-cover');
    await cover.waitFor({ timeout: 30_000 });
    expect(await cover.getAttribute('alt')).toBe('Cover of “The Garden Year”');
    expect(await cover.evaluate((img: HTMLImageElement) => img.src.startsWith('blob:') && img.naturalWidth > 0)).toBe(true);
    await shot(page, 'book-card-cover');

    await card.dblclick();
    await page.waitForURL(`${origin}/attachment/${attachmentId}`);
    await page.getByRole('heading', { name: 'The Garden Year.epub' }).waitFor();
    const frameText = () =>
      page.evaluate(() => document.querySelector<HTMLIFrameElement>('.reader-frame')?.contentDocument?.body?.innerText ?? '');
    await expect.poll(frameText, { timeout: 30_000 }).toContain('Spring');
    const footer = page.locator('.reader-footer-text');
    await expect.poll(() => footer.innerText()).toMatch(/^Spring · 0% · page 1 of \d+$/);
    await shot(page, 'book-attachment-page');
    await expectAccessible(page);

    await page.locator('.reader-area').click({ position: { x: 300, y: 200 } });
    await page.keyboard.press('PageDown');
    await page.keyboard.press('PageDown');
    await expect.poll(() => footer.innerText()).toMatch(/page 3 of/);
    const place = await footer.innerText();

    await page.reload();
    await expect.poll(() => footer.innerText(), { timeout: 30_000 }).toBe(place);

    // Back to the note it belongs to.
    await page.getByRole('link', { name: /Reading list/ }).click();
    await page.waitForURL(`${origin}/notes/${noteId}`);
  });
});
