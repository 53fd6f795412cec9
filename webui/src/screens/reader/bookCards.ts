// A book's card in a note shows the book's cover once the card comes within 300 pixels of the
// visible area: made once per book (one at a time) and kept in IndexedDB.
import type { DataStore } from '../../data/store';
import type { AttachmentCardFile } from '../../editor/extensions/environment';
import type { Language } from '../../i18n/language';
import { translate } from '../../i18n/texts';
import { renderCover } from '../../reader/coverImage';
import { COVER_DATABASE, readCover } from '../../reader/coverStore';
import { previewStoreFor } from '../../data/previewStore';
import { fetchAttachmentBytes, scrollParent } from '../files/cardPreview';
import { coverPreviews } from '../../reader/covers';
import { isEpub } from '../../reader/kind';
import { openBookBytes } from '../../reader/open';
import './bookCards.css';

const NEAR = '300px';

let previews: ReturnType<typeof coverPreviews> | null = null;

function bookCovers(): ReturnType<typeof coverPreviews> {
  previews ??= coverPreviews({
    store: previewStoreFor(COVER_DATABASE, readCover),
    fetchBytes: fetchAttachmentBytes,
    open: openBookBytes,
    render: renderCover,
    devicePixelRatio: () => window.devicePixelRatio,
  });
  return previews;
}

export function decorateBookCard(card: HTMLElement, file: AttachmentCardFile, store: DataStore, lang: Language): () => void {
  if (!file.id || !isEpub(file.mime, file.name)) return () => {};
  let live = true;
  let observer: IntersectionObserver | null = null;
  let unsubscribe = () => {};
  let shown: { img: HTMLImageElement; url: string } | null = null;

  const watch = () => {
    const record = store.getRecords().attachments.find((a) => a.id === file.id);
    // Only uploaded books: the record arrives by sync after the upload.
    if (!record || record.status !== 'ready') return false;
    unsubscribe();
    // The card is placed in the page after its view is made.
    requestAnimationFrame(() => {
      if (!live) return;
      observer = new IntersectionObserver(
        (entries) => {
          if (!entries.some((e) => e.isIntersecting)) return;
          observer?.disconnect();
          void bookCovers()
            .preview({ key: record.sha256 || record.id, url: record.dataUrl, sizeBytes: record.sizeBytes })
            .then((entry) => {
              if (!live || !entry.image) return;
              const url = URL.createObjectURL(entry.image);
              const img = document.createElement('img');
              img.className = 'attachment-cover';
              img.src = url;
              img.alt = translate(lang, 'reader.cover', { title: entry.title || file.name });
              img.draggable = false;
              card.prepend(img);
              card.classList.add('has-cover');
              shown = { img, url };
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
      shown.img.remove();
      card.classList.remove('has-cover');
      URL.revokeObjectURL(shown.url);
    }
  };
}
