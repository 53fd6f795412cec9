// The page of the reader figures: opens a book the way the reader does (archive, package,
// first chapter prepared, shown in a sandboxed frame, painted), and for the baseline unzips
// the same archive with fflate alone.
import { unzipSync } from 'fflate';
import { openBookBytes } from '../../src/reader/open';

function painted(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
}

async function show(html: string): Promise<HTMLIFrameElement> {
  document.querySelector('iframe')?.remove();
  const frame = document.createElement('iframe');
  frame.setAttribute('sandbox', 'allow-same-origin');
  const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
  frame.srcdoc = html;
  document.body.append(frame);
  await loaded;
  await painted();
  return frame;
}

let master: ArrayBuffer | null = null;

const bench = {
  async load(url: string): Promise<number> {
    master = await (await fetch(url)).arrayBuffer();
    return master.byteLength;
  },
  /** A fresh copy per run: a large book's buffer moves into the worker. */
  copy(): Uint8Array {
    return new Uint8Array(master!.slice(0));
  },
  async unzip(): Promise<number> {
    const bytes = bench.copy();
    const began = performance.now();
    const files = unzipSync(bytes);
    const took = performance.now() - began;
    if (!Object.keys(files).length) throw new Error('empty archive');
    return took;
  },
  async open(): Promise<number> {
    const bytes = bench.copy();
    const began = performance.now();
    const book = await openBookBytes(bytes);
    const first = Math.max(0, book.spine.findIndex((c) => c.linear));
    const chapter = await book.chapter(first);
    const frame = await show(chapter.html);
    const took = performance.now() - began;
    const text = frame.contentDocument?.body.textContent ?? '';
    book.destroy();
    if (!text.includes('Chapter 1')) throw new Error('the first chapter did not show');
    return took;
  },
};

(window as unknown as { bench: typeof bench }).bench = bench;
document.title = 'ready';

