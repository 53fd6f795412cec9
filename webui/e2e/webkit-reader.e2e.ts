// The reader in WebKitGTK, the engine of the desktop program, on the reader's own page under the
// application's content security policy: a book opens with its obfuscated font restored, a real
// key press turns the page, the place is there again when the page is loaded anew, and hostile
// books run nothing in this engine's sandboxed frame either.
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { hostileBooks } from '../src/reader/testing/hostile';
import { obfuscateFont, sampleBook } from '../src/reader/testing/sampleBook';
import { servePage } from './figures';
import { startWebKit, until, type WebKitSession } from './webdriver';

const require = createRequire(import.meta.url);
const FONT = new Uint8Array(readFileSync(require.resolve('@fontsource-variable/inter/files/inter-latin-wght-normal.woff2')));
const ARROW_RIGHT = '\uE014';
const HOSTILE = new Set(['inline script', 'event attributes', 'svg animation of addresses', 'meta refresh', 'frames']);
const hostile = hostileBooks()
  .filter((b) => HOSTILE.has(b.name))
  .map((book, i) => ({ ...book, slug: `hostile-${i}` }));

let site: { url: string; close(): Promise<void> };
let wk: WebKitSession | undefined;

beforeAll(async () => {
  const books: Record<string, Uint8Array> = { '/books/sample.epub': sampleBook(await obfuscateFont(FONT)) };
  for (const book of hostile) books[`/books/${book.slug}.epub`] = book.bytes;
  site = await servePage('reader-page', books);
});
afterAll(async () => {
  await wk?.close();
  await site?.close();
});

it('reads a book in WebKitGTK: font, page turn by key, place kept, hostile books inert', async () => {
  wk = await startWebKit();
  const page = wk;
  const footer = () => page.run<string>("return document.querySelector('.reader-footer-text')?.textContent ?? ''");
  const frameText = "return document.querySelector('.reader-frame')?.contentDocument?.body?.innerText ?? ''";
  try {
    await page.navigate(`${site.url}?book=sample`);
    await until('the first chapter', async () => (await page.run<string>(frameText)).includes('Spring'), 60_000);
    expect(await until('the footer', async () => /^Spring · 0% · page 1 of \d+$/.test(await footer()))).toBe(true);
    expect(
      await until('the book font', () =>
        page
          .run<string>(
            "const d = document.querySelector('.reader-frame').contentDocument; return [...d.fonts].map((f) => f.family.replace(/\"/g, '') + ' ' + f.status).join()",
          )
          .then((s) => (s === 'Book Face loaded' ? s : null)),
      ),
    ).toBe('Book Face loaded');

    // A click in the middle of the page gives the chapter the focus without turning.
    await page.click(await page.find('.reader-layer'));
    expect(await footer()).toMatch(/page 1 of/);
    await page.typeKeys(ARROW_RIGHT);
    await until('the second page', async () => /page 2 of/.test(await footer()));
    writeFileSync(`${process.env.FERNQUILL_SHOTS ?? '/tmp'}/webkit-reader.png`, await page.screenshot());

    // The page loaded anew, as at the next start: the book opens where it was left.
    await page.navigate('about:blank');
    await page.navigate(`${site.url}?book=sample`);
    await until('the place kept', async () => /^Spring · \d+% · page 2 of \d+$/.test(await footer()), 60_000);

    for (const book of hostile) {
      await page.navigate(`${site.url}?book=${book.slug}`);
      await until(`the text of "${book.name}"`, async () => (await page.run<string>(frameText)).includes(book.text), 60_000);
      await new Promise((r) => setTimeout(r, 1000));
      const state = await page.run<{ top: unknown; frame: unknown; url: string }>(
        "const f = document.querySelector('.reader-frame'); return { top: window.__fqPwned ?? null, frame: f.contentWindow.__fqPwned ?? null, url: location.search }",
      );
      expect(state, book.name).toEqual({ top: null, frame: null, url: `?book=${book.slug}` });
      expect(await page.run<string>(frameText)).toContain(book.text);
    }
  } catch (error) {
    writeFileSync(`${process.env.FERNQUILL_SHOTS ?? '/tmp'}/webkit-reader-failed.png`, await page.screenshot());
    console.log(await page.run<string>('return location.href + "\\n" + document.body.innerText'));
    throw error;
  }
});
