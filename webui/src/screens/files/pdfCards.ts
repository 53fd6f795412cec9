// A PDF's card in a note shows its first page and page count once the card comes within 300
// pixels of the visible area and the file is uploaded.
import type { DataStore } from '../../data/store';
import type { AttachmentCardFile } from '../../editor/extensions/environment';
import { renderFirstPage } from '../../files/pdfFirstPage';
import { pdfPreviews } from '../../files/pdfPreviews';
import { PDF_THUMB_DATABASE, readPdfThumb } from '../../files/pdfThumbStore';
import { previewStoreFor } from '../../data/previewStore';
import { fetchAttachmentBytes, scrollParent } from './cardPreview';
import type { Language } from '../../i18n/language';
import { translate } from '../../i18n/texts';

const NEAR = '300px';

let previews: ReturnType<typeof pdfPreviews> | null = null;

function pdfThumbs(): ReturnType<typeof pdfPreviews> {
  previews ??= pdfPreviews({
    store: previewStoreFor(PDF_THUMB_DATABASE, readPdfThumb),
    fetchBytes: fetchAttachmentBytes,
    render: renderFirstPage,
    devicePixelRatio: () => window.devicePixelRatio,
  });
  return previews;
}

export function decoratePdfCard(card: HTMLElement, file: AttachmentCardFile, store: DataStore, lang: Language): () => void {
  if (!file.id || file.mime.toLowerCase() !== 'application/pdf') return () => {};
  let live = true;
  let observer: IntersectionObserver | null = null;
  let unsubscribe = () => {};
  let shown: { nodes: HTMLElement[]; url: string } | null = null;

  const watch = () => {
    const record = store.getRecords().attachments.find((a) => a.id === file.id);
    if (!record || record.status !== 'ready') return false;
    unsubscribe();
    requestAnimationFrame(() => {
      if (!live) return;
      observer = new IntersectionObserver(
        (entries) => {
          if (!entries.some((e) => e.isIntersecting)) return;
          observer?.disconnect();
          void pdfThumbs()
            .preview({ key: record.sha256 || record.id, url: record.dataUrl, sizeBytes: record.sizeBytes })
            .then((entry) => {
              if (!live || !entry.image) return;
              const url = URL.createObjectURL(entry.image);
              const img = document.createElement('img');
              img.className = 'attachment-preview';
              img.src = url;
              img.alt = '';
              img.draggable = false;
              const pages = document.createElement('span');
              pages.className = 'attachment-pages';
              pages.textContent = translate(lang, 'files.pages', { n: entry.pages });
              card.prepend(img);
              card.querySelector('.attachment-size')?.after(pages);
              card.classList.add('has-preview');
              shown = { nodes: [img, pages], url };
            });
        },
        { root: scrollParent(card), rootMargin: NEAR },
      );
      observer.observe(card);
    });
    return true;
  };
  if (!watch()) {
    const off = store.subscribe(() => {
      if (watch()) off();
    });
    unsubscribe = off;
  }
  return () => {
    live = false;
    unsubscribe();
    observer?.disconnect();
    if (shown) {
      for (const node of shown.nodes) node.remove();
      card.classList.remove('has-preview');
      URL.revokeObjectURL(shown.url);
    }
  };
}
