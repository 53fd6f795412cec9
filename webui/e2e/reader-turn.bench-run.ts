// Turning pages in the reader in Chromium (not a test; prints the figures): a key press in the
// chapter's frame to the next painted frame, p95 over 200 turns, against scrolling the same
// frame by one page width directly, in the same page and run. One long chapter, so that every
// turn is a page turn and not a change of chapter; the turns go forward to the end and back.
import { it } from 'vitest';
import { makeEpub, navDocument, xhtml, type Item } from '../src/reader/testing/epub';
import { launchBrowser, servePage } from './figures';

const TURNS = 200;

function longChapterBook(): Uint8Array {
  const sentence = 'The evening post brought three letters, a seed catalogue and a parcel that nobody had ordered.';
  const body = Array.from({ length: 400 }, (_, i) => `<p>${i + 1}. ${sentence.repeat(4)}</p>`).join('');
  const items: Item[] = [
    { id: 'nav', href: 'nav.xhtml', type: 'application/xhtml+xml', properties: 'nav', content: navDocument([{ label: 'Letters', href: 'c1.xhtml' }]) },
    { id: 'c1', href: 'c1.xhtml', type: 'application/xhtml+xml', spine: true, content: xhtml(`<h1>Letters</h1>${body}`) },
  ];
  return makeEpub({ title: 'Letters', items });
}

const p95 = (values: number[]) => [...values].sort((a, b) => a - b)[Math.ceil(values.length * 0.95) - 1]!;

it('measures a page turn', async () => {
  const site = await servePage('reader-page', { '/books/letters.epub': longChapterBook() });
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`${site.url}?book=letters`);
    const footer = page.locator('.reader-footer-text');
    await page.waitForFunction(() => /page 1 of \d+/.test(document.querySelector('.reader-footer-text')?.textContent ?? ''), null, { timeout: 60_000 });
    const pages = Number(/of (\d+)/.exec(await footer.innerText())![1]);

    // Each sample: from the event (or the scroll) to the frame's next animation frame and the one
    // after it, when what changed has been painted.
    const run = (how: 'turn' | 'scroll') =>
      page.evaluate(
        async ({ how, turns, pages }) => {
          const frame = document.querySelector<HTMLIFrameElement>('.reader-frame')!;
          const win = frame.contentWindow!;
          const doc = frame.contentDocument!;
          const scroller = doc.scrollingElement!;
          const width = frame.clientWidth;
          const painted = () => new Promise<void>((r) => win.requestAnimationFrame(() => win.requestAnimationFrame(() => r())));
          const times: number[] = [];
          let at = 0;
          let step = 1;
          for (let i = 0; i < turns; i++) {
            if (at + step < 0 || at + step >= pages) step = -step;
            at += step;
            const began = performance.now();
            if (how === 'turn') doc.dispatchEvent(new KeyboardEvent('keydown', { key: step > 0 ? 'ArrowRight' : 'ArrowLeft', bubbles: true, cancelable: true }));
            else scroller.scrollLeft = at * width;
            await painted();
            times.push(performance.now() - began);
          }
          // Back to the start for the next round.
          for (; at > 0; at--) doc.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true, cancelable: true }));
          scroller.scrollLeft = 0;
          await painted();
          return times;
        },
        { how, turns: TURNS, pages },
      );

    await run('turn');
    await run('scroll');
    const turns: number[] = [];
    const scrolls: number[] = [];
    for (let round = 0; round < 3; round++) {
      turns.push(...(await run('turn')));
      scrolls.push(...(await run('scroll')));
    }
    const turn = p95(turns);
    const scroll = p95(scrolls);
    console.log(
      [
        `chapter: ${pages} pages at 1280 x 800`,
        `page turn (key to paint): p95 ${turn.toFixed(1)} ms over ${turns.length} turns`,
        `scrolling the frame by a page width directly: p95 ${scroll.toFixed(1)} ms over ${scrolls.length}`,
        `ratio turn / scroll: ${(turn / scroll).toFixed(2)} (goal <= 1.5)`,
      ].join('\n'),
    );
  } finally {
    await browser.close();
    await site.close();
  }
});
