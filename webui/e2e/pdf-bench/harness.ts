/// <reference types="vite/client" />
// The page of the PDF preview figures: a card's preview made the way the app makes it (the
// queue, pdf.js, the first page on white, WebP, the IndexedDB store), and for the baseline pdf.js
// drawing the same page at the same width on a canvas alone.
import { openPdf } from '../../src/files/pdf';
import { renderFirstPage } from '../../src/files/pdfFirstPage';
import { pdfPreviews, previewWidth } from '../../src/files/pdfPreviews';
import { indexedDbPdfThumbs } from '../../src/files/pdfThumbStore';

let master: ArrayBuffer | null = null;
let round = 0;
const width = previewWidth(1);
const previews = pdfPreviews({
  store: indexedDbPdfThumbs(),
  // A fresh copy per run: pdf.js takes the buffer over.
  fetchBytes: async () => new Uint8Array(master!.slice(0)),
  render: renderFirstPage,
  devicePixelRatio: () => 1,
});

const bench = {
  async load(url: string): Promise<number> {
    master = await (await fetch(url)).arrayBuffer();
    return master.byteLength;
  },
  /** A new key each time, so that neither memory nor the store already holds the preview. */
  async preview(): Promise<number> {
    const began = performance.now();
    const thumb = await previews.preview({ key: `bench-${++round}`, url: 'bench.pdf', sizeBytes: master!.byteLength });
    const took = performance.now() - began;
    if (!thumb.image || thumb.pages !== 50) throw new Error('no preview made');
    return took;
  },
  async canvas(): Promise<number> {
    const bytes = new Uint8Array(master!.slice(0));
    const began = performance.now();
    const doc = await openPdf(bytes);
    const page = await doc.getPage(1);
    const base = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: width / base.width });
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(viewport.width);
    canvas.height = Math.min(Math.round(viewport.height), width * 2);
    await page.render({ canvas, canvasContext: canvas.getContext('2d')!, viewport }).promise;
    const took = performance.now() - began;
    await doc.destroy();
    return took;
  },
};

(window as unknown as { bench: typeof bench }).bench = bench;
document.title = 'ready';
