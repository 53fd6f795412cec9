// A PDF card's preview in Chromium (not a test; prints the figures): the first page of a
// generated 50-page PDF made into a stored WebP preview as a card asks for it, against pdf.js
// drawing the same page at the same width on a canvas alone, in the same page and run, medians
// of alternating rounds.
import { it } from 'vitest';
import { makePdf } from '../../service/test/pdfFixture';
import { launchBrowser, median, servePage } from './figures';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 11);

it('measures a PDF preview', async () => {
  const pages = Array.from({ length: 50 }, (_, i) => `Page ${i + 1} of the harbour survey: soundings, moorings and repairs.`);
  const site = await servePage('pdf-bench', { '/bench.pdf': makePdf({ pages }) });
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.goto(site.url);
    await page.waitForFunction(() => document.title === 'ready');
    const size = await page.evaluate((u) => (window as never as { bench: { load(u: string): Promise<number> } }).bench.load(u), `${site.url}bench.pdf`);

    type Bench = { bench: { preview(): Promise<number>; canvas(): Promise<number> } };
    const run = (what: 'preview' | 'canvas') => page.evaluate((w) => (window as never as Bench).bench[w](), what);
    for (let i = 0; i < 2; i++) await run('preview'), await run('canvas');
    const previews: number[] = [];
    const canvases: number[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      previews.push(await run('preview'));
      canvases.push(await run('canvas'));
    }
    const preview = median(previews);
    const canvas = median(canvases);
    console.log(
      [
        `PDF: 50 pages, ${(size / 1024).toFixed(1)} KiB`,
        `card preview (pdf.js, WebP, store): median ${preview.toFixed(0)} ms (${previews.map((v) => v.toFixed(0)).join(' ')})`,
        `pdf.js first page on a canvas alone: median ${canvas.toFixed(0)} ms (${canvases.map((v) => v.toFixed(0)).join(' ')})`,
        `ratio preview / canvas: ${(preview / canvas).toFixed(2)} (goal <= 1.3)`,
      ].join('\n'),
    );
  } finally {
    await browser.close();
    await site.close();
  }
});
