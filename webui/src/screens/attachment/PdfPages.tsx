// A PDF's pages drawn by pdf.js inside the page, for a web view without a PDF viewer of its own.
// Pages are drawn as they come near the view, so a long file opens as fast as a short one.
import { useEffect, useRef, useState } from 'react';
import { openPdf, type PdfDocument } from '../../files/pdf';
import { useText } from '../../i18n/useText';

function PdfPage({ doc, number, width, ratio }: { doc: PdfDocument; number: number; width: number; ratio: number }) {
  const t = useText();
  const canvas = useRef<HTMLCanvasElement>(null);
  const [near, setNear] = useState(false);
  useEffect(() => {
    const element = canvas.current;
    if (!element) return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setNear(true), {
      rootMargin: '600px',
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  useEffect(() => {
    const element = canvas.current;
    if (!near || !element) return;
    let task: { cancel(): void } | null = null;
    let live = true;
    void doc.getPage(number).then((page) => {
      if (!live) return;
      const base = page.getViewport({ scale: 1 });
      const scale = width / base.width;
      const dpr = Math.min(2, window.devicePixelRatio || 1);
      const viewport = page.getViewport({ scale: scale * dpr });
      element.width = Math.floor(viewport.width);
      element.height = Math.floor(viewport.height);
      const rendering = page.render({ canvas: element, viewport });
      task = rendering;
      rendering.promise.catch(() => {});
    });
    return () => {
      live = false;
      task?.cancel();
    };
  }, [near, doc, number, width]);
  return (
    <canvas
      ref={canvas}
      className="pdf-page"
      role="img"
      aria-label={t('attachment.pdfPage', { n: String(number), m: String(doc.numPages) })}
      style={{ width, height: Math.round(width * ratio) }}
    />
  );
}

export function PdfPages({ bytes, onFailed }: { bytes: Uint8Array; onFailed(): void }) {
  const [doc, setDoc] = useState<{ pdf: PdfDocument; ratio: number } | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(800);
  const failed = useRef(onFailed);
  failed.current = onFailed;
  useEffect(() => {
    let live = true;
    let opened: PdfDocument | null = null;
    // pdf.js takes the buffer over; the page keeps its own copy for "Open PDF" and saving.
    openPdf(bytes.slice())
      .then(async (pdf) => {
        opened = pdf;
        const first = await pdf.getPage(1);
        const view = first.getViewport({ scale: 1 });
        if (live) setDoc({ pdf, ratio: view.height / view.width });
      })
      .catch(() => live && failed.current());
    return () => {
      live = false;
      void opened?.destroy();
    };
  }, [bytes]);
  useEffect(() => {
    const element = box.current;
    if (!element) return;
    const observer = new ResizeObserver(() => setWidth(Math.max(200, Math.min(960, element.clientWidth - 32))));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return (
    <div className="pdf-pages" ref={box} aria-busy={doc ? undefined : true}>
      {doc &&
        Array.from({ length: doc.pdf.numPages }, (_, i) => (
          <PdfPage key={i} doc={doc.pdf} number={i + 1} width={width} ratio={doc.ratio} />
        ))}
    </div>
  );
}
