// Opening a large book in Chromium (not a test; prints the figures): a generated book of 300
// chapters and about 20 MiB, from its bytes to the first chapter painted in its frame, against
// fflate unzipping the same archive alone, in the same page and run, medians of alternating
// rounds. Also the peak growth of the renderer's memory while the book opens, against the
// archive's size.
import { it } from 'vitest';
import { largeBook } from '../src/reader/testing/largeBook';
import { launchBrowser, median, rendererMemory, servePage } from './figures';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 11);

it('measures opening a large book', async () => {
  const book = largeBook();
  const site = await servePage('reader-bench', { '/book.epub': book });
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.goto(site.url);
    await page.waitForFunction(() => document.title === 'ready');
    const size = await page.evaluate((u) => (window as never as { bench: { load(u: string): Promise<number> } }).bench.load(u), `${site.url}book.epub`);

    type Bench = { bench: { open(): Promise<number>; unzip(): Promise<number> } };
    const run = (what: 'open' | 'unzip') => page.evaluate((w) => (window as never as Bench).bench[w](), what);
    for (let i = 0; i < 2; i++) await run('open'), await run('unzip');
    const opens: number[] = [];
    const unzips: number[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      opens.push(await run('open'));
      unzips.push(await run('unzip'));
    }

    const memory = rendererMemory();
    const growths: number[] = [];
    for (let i = 0; i < 3; i++) {
      await page.evaluate(() => (globalThis as never as { gc(): void }).gc());
      await new Promise((r) => setTimeout(r, 200));
      growths.push(await memory.peakGrowthDuring(() => run('open')));
    }

    const mib = (n: number) => (n / 1048576).toFixed(1);
    const open = median(opens);
    const unzip = median(unzips);
    console.log(
      [
        `book: ${mib(size)} MiB, 300 chapters`,
        `open to first chapter painted: median ${open.toFixed(0)} ms (${opens.map((v) => v.toFixed(0)).join(' ')})`,
        `fflate unzipSync of the same archive: median ${unzip.toFixed(0)} ms (${unzips.map((v) => v.toFixed(0)).join(' ')})`,
        `ratio open / unzip: ${(open / unzip).toFixed(2)} (goal <= 2)`,
        `renderer memory growth while opening: peak ${mib(Math.max(...growths))} MiB (${growths.map(mib).join(' ')}) = ${(Math.max(...growths) / size).toFixed(2)} x the archive (goal <= 3)`,
      ].join('\n'),
    );
  } finally {
    await browser.close();
    await site.close();
  }
});
