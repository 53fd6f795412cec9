// The EPUB reader: a book's chapters one at a time in a sandboxed frame, in pages or as a
// scroll, with the contents, book search, reading settings and the place kept per book.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useText } from '../../i18n/useText';
import type { Book } from '../../reader/book';
import { bookErrorKind, type BookErrorKind } from '../../reader/errors';
import { shownTheme } from '../../reader/layout';
import { rateLimiter, SCROLL_CHAPTER_INTERVAL, turnForClick, turnForKey, turnForSwipe, wheelTurner, type Turn } from '../../reader/navigation';
import { openBookBytes } from '../../reader/open';
import { Pager } from '../../reader/pager';
import { chapterName, percentOf, placeAt, progressOf, SLIDER_MAX, type TocMark } from '../../reader/progress';
import { readerStorage, type Place, type ReaderSettings } from '../../reader/settings';
import type { TocEntry } from '../../reader/types';
import { ReaderPanel, type PanelKind } from './ReaderPanel';
import { useAppDark } from './useAppDark';
import './reader.css';

export interface ReaderViewProps {
  /** The book's bytes (handed over: a large book's buffer moves to a worker). */
  bytes: Uint8Array;
  /** The key of the reading place: the attachment's SHA-256, else its id. */
  placeKey: string;
  fileName: string;
  onDownload(): void;
}

export interface GoOptions {
  fraction?: number;
  fragment?: string;
  search?: { query: string; occurrence: number };
}

const storage = () => readerStorage(window.localStorage);

function flatten(entries: TocEntry[], book: Book, out: { label: string; index: number; fragment: string }[] = []) {
  for (const entry of entries) {
    const index = book.indexOf(entry.target);
    if (index >= 0) out.push({ label: entry.label, index, fragment: entry.target.split('#')[1] ?? '' });
    flatten(entry.children, book, out);
  }
  return out;
}

export function ReaderView({ bytes, placeKey, fileName, onDownload }: ReaderViewProps) {
  const t = useText();
  const [book, setBook] = useState<Book | null>(null);
  const [failure, setFailure] = useState<BookErrorKind | null>(null);

  // One opening per bytes: a second run of the effect (development's strict mode) takes the
  // same book back instead of opening handed-over bytes again.
  const held = useRef<{ bytes: Uint8Array; opening: Promise<Book>; release?: ReturnType<typeof setTimeout> } | null>(null);
  useEffect(() => {
    let hold = held.current;
    if (hold && hold.bytes === bytes) clearTimeout(hold.release);
    else hold = held.current = { bytes, opening: openBookBytes(bytes) };
    const mine = hold;
    let live = true;
    setBook(null);
    setFailure(null);
    mine.opening.then(
      (b) => live && setBook(b),
      (error: unknown) => live && setFailure(bookErrorKind(error)),
    );
    return () => {
      live = false;
      mine.release = setTimeout(() => {
        mine.opening.then((b) => b.destroy(), () => {});
        if (held.current === mine) held.current = null;
      }, 0);
    };
  }, [bytes]);

  if (failure) {
    const drm = failure === 'drm';
    return (
      <section className="reader-state" role="alert">
        <h2>{t(drm ? 'reader.drmTitle' : 'reader.brokenTitle')}</h2>
        <p>{t(drm ? 'reader.drmBody' : 'reader.brokenBody')}</p>
        <button className="primary" onClick={onDownload}>
          {t('reader.download')}
        </button>
      </section>
    );
  }
  if (!book) {
    return (
      <section className="reader-state" aria-busy="true">
        <p className="muted">{t('reader.opening')}</p>
      </section>
    );
  }
  return <OpenBook book={book} placeKey={placeKey} fileName={fileName} />;
}

function OpenBook({ book, placeKey, fileName }: { book: Book; placeKey: string; fileName: string }) {
  const t = useText();
  const appDark = useAppDark();
  const areaRef = useRef<HTMLDivElement>(null);
  const rootRef = useRef<HTMLElement>(null);
  const pagerRef = useRef<Pager | null>(null);
  const [settings, setSettings] = useState<ReaderSettings>(() => storage().settings());
  const theme = shownTheme(settings.theme, appDark);
  const [place, setPlace] = useState<Place | null>(null);
  const [pages, setPages] = useState({ page: 0, count: 1 });
  const [marks, setMarks] = useState<TocMark[]>([]);
  const [panel, setPanel] = useState<PanelKind | null>(null);
  const [chapterFailed, setChapterFailed] = useState(false);
  const current = useRef<{ index: number; loading: boolean }>({ index: -1, loading: false });
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const themeRef = useRef(theme);
  themeRef.current = theme;

  const sizes = useMemo(() => book.spine.map((c) => c.size), [book]);
  const entries = useMemo(() => flatten(book.toc, book), [book]);
  const title = book.title || fileName || t('reader.untitled');

  const record = useCallback(() => {
    const pager = pagerRef.current;
    if (!pager || current.current.index < 0) return;
    const next = { index: current.current.index, fraction: pager.fraction() };
    setPlace(next);
    setPages(pager.pages);
    storage().savePlace(placeKey, next);
  }, [placeKey]);

  const goTo = useCallback(
    async (index: number, options: GoOptions = {}) => {
      const pager = pagerRef.current;
      if (!pager || index < 0 || index >= book.spine.length) return;
      current.current = { index, loading: true };
      try {
        const chapter = await book.chapter(index);
        if (current.current.index !== index) return;
        await pager.show(chapter, {
          settings: settingsRef.current,
          theme: themeRef.current,
          fraction: options.fraction,
          fragment: options.fragment,
        });
        if (current.current.index !== index) return;
        setChapterFailed(false);
        if (options.search) pager.selectOccurrence(options.search.query, options.search.occurrence);
        setMarks(
          entries.map((e) => ({
            label: e.label,
            index: e.index,
            at: e.index === index && e.fragment ? (pager.fractionOf(e.fragment) ?? 0) : 0,
          })),
        );
      } catch {
        if (current.current.index === index) setChapterFailed(true);
      } finally {
        if (current.current.index === index) current.current.loading = false;
      }
      record();
    },
    [book, entries, record],
  );

  const turn = useCallback(
    (which: Turn) => {
      const pager = pagerRef.current;
      const { index, loading } = current.current;
      if (!pager || loading) return;
      if (which === 'first') {
        void goTo(Math.max(0, book.spine.findIndex((c) => c.linear)), { fraction: 0 });
        return;
      }
      const step = which === 'forward' ? 1 : -1;
      if (pager.turn(step)) {
        record();
        return;
      }
      const next = index + step;
      if (next >= 0 && next < book.spine.length) void goTo(next, { fraction: step > 0 ? 0 : 1 });
    },
    [book, goTo, record],
  );

  const goToTarget = useCallback(
    (target: string) => {
      const index = book.indexOf(target);
      if (index < 0) return;
      const fragment = target.split('#')[1];
      const pager = pagerRef.current;
      if (index === current.current.index && fragment && pager?.goToFragment(fragment)) {
        record();
        return;
      }
      void goTo(index, fragment ? { fragment } : { fraction: 0 });
    },
    [book, goTo, record],
  );

  // The frame and its events live as long as the book.
  const handlers = useRef({ turn, goToTarget, record });
  handlers.current = { turn, goToTarget, record };
  useEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    const wheel = wheelTurner();
    const chapterStep = rateLimiter(SCROLL_CHAPTER_INTERVAL);
    let scrollFrame = 0;
    const pager = new Pager(area, {
      click: (x, width) => {
        const which = turnForClick(x, width, book.direction);
        if (which) handlers.current.turn(which);
      },
      internalLink: (target) => handlers.current.goToTarget(target),
      externalLink: (href) => {
        window.open(href, '_blank', 'noopener,noreferrer');
      },
      wheel: (event) => {
        const which = wheel(event.deltaX, event.deltaY);
        if (which) handlers.current.turn(which);
      },
      swipe: (dx, dy) => {
        const which = turnForSwipe(dx, dy, book.direction);
        if (which) handlers.current.turn(which);
      },
      scrolled: () => {
        cancelAnimationFrame(scrollFrame);
        scrollFrame = requestAnimationFrame(() => handlers.current.record());
      },
      overscroll: (direction) => {
        if (chapterStep()) handlers.current.turn(direction > 0 ? 'forward' : 'back');
      },
    });
    pager.frame.title = title;
    pager.layer.setAttribute('aria-label', title);
    pagerRef.current = pager;
    const saved = storage().place(placeKey);
    const first = Math.max(0, book.spine.findIndex((c) => c.linear));
    if (saved && saved.index < book.spine.length) void goTo(saved.index, { fraction: saved.fraction });
    else void goTo(first, { fraction: 0 });

    const resized = new ResizeObserver(() => {
      if (current.current.loading) return;
      pager.restyle(settingsRef.current, themeRef.current);
      handlers.current.record();
    });
    resized.observe(area);
    return () => {
      resized.disconnect();
      cancelAnimationFrame(scrollFrame);
      pager.destroy();
      pagerRef.current = null;
    };
    // goTo is stable for the book; the place is read once when the book opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [book, placeKey]);

  // New settings reflow the chapter in place and keep the reading position.
  useEffect(() => {
    storage().saveSettings(settings);
    const pager = pagerRef.current;
    if (!pager || current.current.loading || current.current.index < 0) return;
    pager.restyle(settings, theme);
    record();
  }, [settings, theme, record]);

  const onKeyDown = (event: ReactKeyboardEvent) => {
    const target = event.target as HTMLElement;
    if (event.key === 'Escape' && panel) {
      setPanel(null);
      return;
    }
    if (target.closest('input, select, textarea, .reader-panel')) return;
    const which = turnForKey(event, settings.layout, book.direction);
    if (which) {
      event.preventDefault();
      turn(which);
    }
  };

  const progress = place ? progressOf(sizes, place) : 0;
  const name = place ? (chapterName(marks, place) ?? t('reader.chapter', { n: place.index + 1 })) : '';
  const paged = pagerRef.current?.paged ?? settings.layout === 'paged';
  const footer = place
    ? paged
      ? t('reader.footerPage', { chapter: name, percent: percentOf(progress), n: pages.page + 1, m: pages.count })
      : t('reader.footer', { chapter: name, percent: percentOf(progress) })
    : '';

  return (
    <section className={`reader reader-${theme}`} ref={rootRef} onKeyDown={onKeyDown} aria-label={title}>
      <div className="reader-bar" role="toolbar" aria-label={t('reader.toolbar')}>
        {(['contents', 'search', 'settings'] as const).map((kind) => (
          <button
            key={kind}
            className={`reader-tool reader-tool-${kind}`}
            aria-pressed={panel === kind}
            onClick={() => setPanel(panel === kind ? null : kind)}
          >
            {t(kind === 'contents' ? 'reader.contents' : kind === 'search' ? 'reader.search' : 'reader.settings')}
          </button>
        ))}
        <h2 className="reader-title" title={book.creators.join(', ')}>
          {title}
        </h2>
      </div>
      <div className="reader-body">
        {panel && (
          <ReaderPanel
            kind={panel}
            book={book}
            settings={settings}
            current={place?.index ?? -1}
            onSettings={setSettings}
            onTarget={(target) => goToTarget(target)}
            onHit={(hit, query) => void goTo(hit.index, { search: { query, occurrence: hit.occurrence } })}
            onClose={() => {
              setPanel(null);
              pagerRef.current?.focus();
            }}
          />
        )}
        <div className="reader-stage">
          <button
            className="reader-turn"
            aria-label={t(book.direction === 'rtl' ? 'reader.next' : 'reader.previous')}
            onClick={() => turn(book.direction === 'rtl' ? 'forward' : 'back')}
          >
            ‹
          </button>
          <div className="reader-area" ref={areaRef}>
            {chapterFailed && <p className="reader-chapter-failed">{t('reader.chapterFailed')}</p>}
          </div>
          <button
            className="reader-turn"
            aria-label={t(book.direction === 'rtl' ? 'reader.previous' : 'reader.next')}
            onClick={() => turn(book.direction === 'rtl' ? 'back' : 'forward')}
          >
            ›
          </button>
        </div>
      </div>
      <div className="reader-footer">
        <input
          type="range"
          min={0}
          max={SLIDER_MAX}
          step={1}
          value={Math.round(progress * SLIDER_MAX)}
          aria-label={t('reader.position')}
          aria-valuetext={footer}
          onChange={(event) => {
            const target = placeAt(sizes, Number(event.target.value) / SLIDER_MAX);
            if (target.index === current.current.index && pagerRef.current) {
              pagerRef.current.goToFraction(target.fraction);
              record();
            } else {
              void goTo(target.index, { fraction: target.fraction });
            }
          }}
        />
        <span className="reader-footer-text" aria-live="polite">
          {footer}
        </span>
      </div>
    </section>
  );
}
