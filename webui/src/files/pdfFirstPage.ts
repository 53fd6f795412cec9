// The first page of a PDF drawn for its preview, by pdf.js on a canvas.
import { openPdf } from './pdf';
import type { PdfThumb } from './pdfThumbStore';
import { PREVIEW_QUALITY } from './pdfPreviews';
import { canvasToWebp } from './webp';

export async function renderFirstPage(bytes: Uint8Array, width: number): Promise<PdfThumb> {
  const doc = await openPdf(bytes);
  try {
    const page = await doc.getPage(1);
    const base = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: width / base.width });
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(viewport.width);
    canvas.height = Math.min(Math.round(viewport.height), width * 2);
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no 2d canvas');
    context.fillStyle = '#fff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    await page.render({ canvas, canvasContext: context, viewport, background: '#fff' }).promise;
    return { image: await canvasToWebp(canvas, PREVIEW_QUALITY), pages: doc.numPages };
  } finally {
    await doc.destroy();
  }
}
