// The reader's side panel: the table of contents, book search and the reading settings.
import { useEffect, useRef, useState } from 'react';
import { useText } from '../../i18n/useText';
import type { TextKey } from '../../i18n/texts';
import type { Book } from '../../reader/book';
import { HIT_LIMIT, searchBook, searchQuery, type Hit } from '../../reader/search';
import { FONTS, LAYOUTS, SIZES, stepSize, THEMES, type ReaderSettings } from '../../reader/settings';
import type { TocEntry } from '../../reader/types';

export type PanelKind = 'contents' | 'search' | 'settings';

interface PanelProps {
  kind: PanelKind;
  book: Book;
  settings: ReaderSettings;
  current: number;
  onSettings(settings: ReaderSettings): void;
  onTarget(target: string): void;
  onHit(hit: Hit, query: string): void;
  onClose(): void;
}

const TITLES: Record<PanelKind, TextKey> = {
  contents: 'reader.contents',
  search: 'reader.search',
  settings: 'reader.settings',
};

export function ReaderPanel(props: PanelProps) {
  const t = useText();
  return (
    <aside className="reader-panel" aria-label={t(TITLES[props.kind])}>
      <div className="reader-panel-head">
        <h3>{t(TITLES[props.kind])}</h3>
        <button className="icon-button" aria-label={t('reader.close')} onClick={props.onClose}>
          ×
        </button>
      </div>
      {props.kind === 'contents' && <Contents {...props} />}
      {props.kind === 'search' && <Search {...props} />}
      {props.kind === 'settings' && <Settings {...props} />}
    </aside>
  );
}

function Contents({ book, current, onTarget }: PanelProps) {
  const t = useText();
  if (!book.toc.length) return <p className="muted">{t('reader.noContents')}</p>;
  const list = (entries: TocEntry[]) => (
    <ol>
      {entries.map((entry, i) => {
        const index = book.indexOf(entry.target);
        return (
          <li key={i}>
            <button
              className="reader-link"
              disabled={index < 0}
              aria-current={index === current && !entry.target.includes('#') ? 'true' : undefined}
              onClick={() => onTarget(entry.target)}
            >
              {entry.label}
            </button>
            {entry.children.length > 0 && list(entry.children)}
          </li>
        );
      })}
    </ol>
  );
  return <nav className="reader-contents">{list(book.toc)}</nav>;
}

function Search({ book, onHit }: PanelProps) {
  const t = useText();
  const [query, setQuery] = useState('');
  const [hits, setHits] = useState<Hit[] | null>(null);
  const [busy, setBusy] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  useEffect(() => {
    const wanted = searchQuery(query);
    if (!wanted) {
      setHits(null);
      return;
    }
    const signal = { cancelled: false };
    const timer = setTimeout(() => {
      setBusy(true);
      void searchBook(book.spine.length, (i) => book.text(i), wanted, signal).then((found) => {
        if (signal.cancelled) return;
        setHits(found);
        setBusy(false);
      });
    }, 250);
    return () => {
      signal.cancelled = true;
      clearTimeout(timer);
    };
  }, [book, query]);

  const wanted = searchQuery(query);
  return (
    <div className="reader-search">
      <input
        ref={input}
        type="search"
        value={query}
        placeholder={t('reader.searchPlaceholder')}
        aria-label={t('reader.searchPlaceholder')}
        onChange={(event) => setQuery(event.target.value)}
      />
      <p className="muted" aria-live="polite">
        {!wanted
          ? query.trim()
            ? t('reader.searchShort')
            : ''
          : busy
            ? t('reader.searching')
            : hits && !hits.length
              ? t('reader.searchNone')
              : hits
                ? hits.length >= HIT_LIMIT
                  ? t('reader.searchLimit')
                  : t('reader.searchHits', { n: hits.length })
                : ''}
      </p>
      {hits && hits.length > 0 && wanted && (
        <ol className="reader-hits">
          {hits.map((hit, i) => (
            <li key={i}>
              <button className="reader-link" onClick={() => onHit(hit, wanted)}>
                {hit.before && '…'}
                {hit.before}
                <mark>{hit.match}</mark>
                {hit.after}
                {hit.after && '…'}
              </button>
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}

function Choice<T extends string>({
  label,
  values,
  value,
  names,
  onChange,
}: {
  label: string;
  values: readonly T[];
  value: T;
  names: Record<T, TextKey>;
  onChange(value: T): void;
}) {
  const t = useText();
  return (
    <fieldset className="reader-choice">
      <legend>{label}</legend>
      {values.map((v) => (
        <label key={v}>
          <input type="radio" name={label} checked={v === value} onChange={() => onChange(v)} />
          {t(names[v])}
        </label>
      ))}
    </fieldset>
  );
}

function Settings({ settings, onSettings }: PanelProps) {
  const t = useText();
  return (
    <div className="reader-settings">
      <Choice
        label={t('reader.layout')}
        values={LAYOUTS}
        value={settings.layout}
        names={{ paged: 'reader.layoutPaged', scroll: 'reader.layoutScroll' }}
        onChange={(layout) => onSettings({ ...settings, layout })}
      />
      <Choice
        label={t('reader.theme')}
        values={THEMES}
        value={settings.theme}
        names={{ auto: 'reader.themeAuto', light: 'reader.themeLight', sepia: 'reader.themeSepia', dark: 'reader.themeDark' }}
        onChange={(theme) => onSettings({ ...settings, theme })}
      />
      <Choice
        label={t('reader.font')}
        values={FONTS}
        value={settings.font}
        names={{ book: 'reader.fontBook', serif: 'reader.fontSerif', sans: 'reader.fontSans' }}
        onChange={(font) => onSettings({ ...settings, font })}
      />
      <fieldset className="reader-choice reader-size">
        <legend>{t('reader.size')}</legend>
        <button title={t('reader.smaller')} disabled={settings.size === SIZES[0]} onClick={() => onSettings({ ...settings, size: stepSize(settings.size, -1) })}>
          <span aria-hidden="true">A−</span>
          <span className="reader-sr">{t('reader.smaller')}</span>
        </button>
        <output aria-live="polite">{settings.size}%</output>
        <button
          title={t('reader.larger')}
          disabled={settings.size === SIZES[SIZES.length - 1]}
          onClick={() => onSettings({ ...settings, size: stepSize(settings.size, 1) })}
        >
          <span aria-hidden="true">A+</span>
          <span className="reader-sr">{t('reader.larger')}</span>
        </button>
      </fieldset>
    </div>
  );
}
