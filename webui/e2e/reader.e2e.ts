// The EPUB reader in Chromium, on a page of its own under the application's content security
// policy: every hostile book opens without running anything or loading anything from
// elsewhere, and an ordinary book is read the way a person reads it.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { hostileBooks, REMOTE } from '../src/reader/testing/hostile';
import { obfuscateFont, sampleBook } from '../src/reader/testing/sampleBook';
import { launchBrowser, servePage } from './figures';

const require = createRequire(import.meta.url);
const AXE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const SHOTS = process.env.FERNQUILL_SHOTS;
const FONT = new Uint8Array(readFileSync(require.resolve('@fontsource-variable/inter/files/inter-latin-wght-normal.woff2')));

const hostile = hostileBooks().map((book, i) => ({ ...book, slug: `hostile-${i}` }));
let site: { url: string; close(): Promise<void> };
let browser: Browser;

beforeAll(async () => {
  const books: Record<string, Uint8Array> = { '/books/sample.epub': sampleBook(await obfuscateFont(FONT)) };
  for (const book of hostile) books[`/books/${book.slug}.epub`] = book.bytes;
  site = await servePage('reader-page', books);
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
  await site?.close();
});

const frameText = (page: Page) =>
  page.evaluate(() => document.querySelector<HTMLIFrameElement>('.reader-frame')?.contentDocument?.body?.innerText ?? '');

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

describe('hostile books', () => {
  // Several at once: each waits out a refresh or an animation that might fire.
  it.concurrent.for(hostile.map((b) => [b.name, b] as const))('%s: nothing runs, nothing loads from elsewhere, the text shows', async ([, book], { expect }) => {
    const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
    const page = await context.newPage();
    const requests: string[] = [];
    const dialogs: string[] = [];
    context.on('request', (request) => requests.push(request.url()));
    page.on('dialog', (dialog) => {
      dialogs.push(dialog.message());
      void dialog.dismiss();
    });
    try {
      await page.goto(`${site.url}?book=${book.slug}`);
      await expect.poll(() => frameText(page), { timeout: 20_000 }).toContain(book.text);
      // Long enough for a refresh, an animation or a lazy load to have had its turn.
      await page.waitForTimeout(1500);
      await page.mouse.move(600, 300);
      await page.mouse.move(620, 320);

      const pwned = await page.evaluate(() => {
        const frame = document.querySelector<HTMLIFrameElement>('.reader-frame');
        return {
          top: (window as unknown as { __fqPwned?: number }).__fqPwned ?? null,
          frame: (frame?.contentWindow as unknown as { __fqPwned?: number } | null)?.__fqPwned ?? null,
          sandbox: frame?.getAttribute('sandbox'),
          frames: document.querySelectorAll('iframe').length,
        };
      });
      expect(pwned).toEqual({ top: null, frame: null, sandbox: 'allow-same-origin', frames: 1 });
      expect(dialogs).toEqual([]);
      const origin = new URL(site.url).origin;
      const elsewhere = requests.filter((url) => !url.startsWith(origin + '/') && !url.startsWith('blob:') && !url.startsWith('data:'));
      expect(elsewhere).toEqual([]);
      expect(requests.some((url) => url.startsWith(REMOTE))).toBe(false);
      // Still the reader's own page, and its text still in the frame.
      expect(new URL(page.url()).origin).toBe(origin);
      expect(await frameText(page)).toContain(book.text);
    } finally {
      await context.close();
    }
  });
});

describe('reading a book', () => {
  it('opens, turns pages, follows the contents and links, searches, and keeps the place', async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    try {
      await page.goto(`${site.url}?book=sample`);
      await expect.poll(() => frameText(page), { timeout: 20_000 }).toContain('Spring');
      const footer = page.locator('.reader-footer-text');
      await expect.poll(() => footer.innerText()).toMatch(/^Spring · 0% · page 1 of \d+$/);
      const pages = Number(/of (\d+)/.exec(await footer.innerText())![1]);
      expect(pages).toBeGreaterThan(1);

      // The obfuscated font arrives whole: the engine loads it.
      const fontStatus = await page.evaluate(async () => {
        const doc = document.querySelector<HTMLIFrameElement>('.reader-frame')!.contentDocument!;
        await doc.fonts.ready;
        return [...doc.fonts].map((f) => `${f.family} ${f.status}`);
      });
      expect(fontStatus).toEqual(['Book Face loaded']);
      await shot(page, 'reader-paged');

      // Dragging over the text selects it, and turns nothing.
      const para = await page.evaluate(() => {
        const frame = document.querySelector<HTMLIFrameElement>('.reader-frame')!;
        const r = frame.contentDocument!.querySelector('p')!.getBoundingClientRect();
        const f = frame.getBoundingClientRect();
        return { left: f.left + r.left, top: f.top + r.top, width: r.width };
      });
      await page.mouse.move(para.left + 5, para.top + 8);
      await page.mouse.down();
      await page.mouse.move(para.left + para.width * 0.6, para.top + 30, { steps: 6 });
      await page.mouse.up();
      const selected = await page.evaluate(() => document.querySelector<HTMLIFrameElement>('.reader-frame')!.contentWindow!.getSelection()!.toString());
      expect(selected).toMatch(/^The morning light fell across the garden/);
      expect(await footer.innerText()).toMatch(/page 1 of/);

      // Keys turn pages; the end of a chapter leads into the next.
      await page.locator('.reader-area').click({ position: { x: 600, y: 300 } });
      await page.keyboard.press('PageDown');
      await expect.poll(() => footer.innerText()).toMatch(/page 2 of/);
      for (let i = 1; i < pages; i++) await page.keyboard.press('ArrowRight');
      await expect.poll(() => footer.innerText()).toMatch(/^Summer · \d+% · page 1 of/);
      await page.keyboard.press('ArrowLeft');
      await expect.poll(() => footer.innerText()).toMatch(new RegExp(`^Spring · \\d+% · page ${pages} of ${pages}$`));
      // A click in the right quarter turns forward.
      await page.locator('.reader-area').click({ position: { x: 1100, y: 400 } });
      await expect.poll(() => footer.innerText()).toMatch(/^Summer/);

      // Links of the chapter, on its last page: an external one opens outside the reader, an
      // internal one leads to its section.
      await page.keyboard.press('ArrowLeft');
      await expect.poll(() => footer.innerText()).toMatch(new RegExp(`page ${pages} of ${pages}$`));
      const linkAt = (text: string) =>
        page.evaluate((text) => {
          const frame = document.querySelector<HTMLIFrameElement>('.reader-frame')!;
          const link = [...frame.contentDocument!.querySelectorAll('a')].find((a) => a.textContent === text)!;
          const r = link.getBoundingClientRect();
          const f = frame.getBoundingClientRect();
          return { x: f.left + r.left + r.width / 2, y: f.top + r.top + r.height / 2 };
        }, text);
      await context.route('https://example.org/**', (route) => route.fulfill({ body: 'elsewhere' }));
      const popup = context.waitForEvent('page', { timeout: 5000 });
      const external = await linkAt('The garden society');
      await page.mouse.click(external.x, external.y);
      const opened = await popup;
      expect(opened.url()).toBe('https://example.org/garden');
      await opened.close();
      expect(new URL(page.url()).origin).toBe(new URL(site.url).origin);
      const internal = await linkAt('To the pear tree');
      await page.mouse.click(internal.x, internal.y);
      await expect.poll(() => footer.innerText()).toMatch(/^The pear tree · \d+% · page \d+ of/);

      // The contents lead into a section inside a chapter, whose name the footer then shows.
      await page.getByRole('button', { name: 'Contents' }).click();
      await page.getByRole('button', { name: 'The pear tree' }).click();
      await expect.poll(() => footer.innerText()).toMatch(/^The pear tree · \d+% · page \d+ of/);
      await shot(page, 'reader-contents');
      await expectAccessible(page);

      // Book search finds both occurrences and opens the second one selected.
      await page.getByRole('button', { name: 'Search in the book' }).click();
      await page.getByRole('searchbox', { name: 'Find in the book' }).fill('marrow');
      await expect(page.getByText('2 matches')).toBeDefined();
      await expect.poll(() => page.locator('.reader-hits li').count()).toBe(2);
      await page.locator('.reader-hits li').nth(1).getByRole('button').click();
      await expect.poll(() => footer.innerText()).toMatch(/^Winter/);
      expect(
        await page.evaluate(() => document.querySelector<HTMLIFrameElement>('.reader-frame')!.contentWindow!.getSelection()!.toString()),
      ).toBe('marrow');
      await shot(page, 'reader-search');
      await expectAccessible(page);

      // Larger text reflows the chapter and keeps the place.
      await page.getByRole('button', { name: 'Contents' }).click();
      await page.getByRole('button', { name: 'Autumn' }).click();
      await expect.poll(() => footer.innerText()).toMatch(/^Autumn/);
      await page.locator('.reader-area').click({ position: { x: 600, y: 300 } });
      for (let i = 0; i < 3; i++) await page.keyboard.press('PageDown');
      const before = await footer.innerText();
      const percent = Number(/(\d+)%/.exec(before)![1]);
      await page.getByRole('button', { name: 'Reading settings' }).click();
      for (let i = 0; i < 3; i++) await page.getByRole('button', { name: 'Larger text' }).click();
      await page.getByRole('radio', { name: 'Sepia' }).check();
      await expect.poll(async () => /of (\d+)/.exec(await footer.innerText())?.[1]).not.toBe(/of (\d+)/.exec(before)![1]);
      const after = Number(/(\d+)%/.exec(await footer.innerText())![1]);
      expect(Math.abs(after - percent)).toBeLessThanOrEqual(2);
      await shot(page, 'reader-settings-sepia');
      await expectAccessible(page);
      expect(JSON.parse((await page.evaluate(() => localStorage.getItem('epub-reader')))!)).toEqual({
        layout: 'paged',
        theme: 'sepia',
        font: 'book',
        size: 135,
      });

      // Reopening the book opens it where it was left.
      const place = await page.evaluate(() => localStorage.getItem('epub-place:sample'));
      await page.reload();
      await expect.poll(() => footer.innerText(), { timeout: 20_000 }).toMatch(/^Autumn/);
      expect(await page.evaluate(() => localStorage.getItem('epub-place:sample'))).toBe(place);

      // The scroll layout and the dark theme.
      await page.getByRole('button', { name: 'Reading settings' }).click();
      await page.getByRole('radio', { name: 'Scroll' }).check();
      await page.getByRole('radio', { name: 'Dark' }).check();
      await expect.poll(() => footer.innerText()).toMatch(/^Autumn · \d+%$/);
      await shot(page, 'reader-scroll-dark');
      await expectAccessible(page);
    } finally {
      await context.close();
    }
  });

  it('shows why a DRM or broken book cannot be read, with Download', async () => {
    const page = await browser.newPage();
    try {
      await page.goto(`${site.url}?book=missing`);
      await page.getByRole('heading', { name: 'Could not open the book' }).waitFor();
      await page.getByRole('button', { name: 'Download' }).click();
      await expect.poll(() => page.title()).toBe('download');
      await shot(page, 'reader-broken');
      await expectAccessible(page);
    } finally {
      await page.close();
    }
  });
});
