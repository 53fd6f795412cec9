// The search window (Mod+K, or the sidebar's search field): recent and saved searches and
// recent notes before anything is typed; with input, "Search everywhere" and the notes,
// notebooks and tags whose names match. Arrows move through every row; Enter opens the chosen
// row or, with none, runs the input as a query.
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useNavigate } from 'react-router';
import { useSnapshot } from '../../data/useSnapshot';
import { useLanguage, useText } from '../../i18n/useText';
import type { TextKey } from '../../i18n/texts';
import { rowTitle } from '../../lists/row';
import { moveSelection, paletteRows, paletteSections, type PaletteRow, type PaletteSectionKey } from '../../search';
import { useApp } from '../app/context';
import { useRunQuery } from './useRunQuery';
import { useSearchIndex } from './useSearchIndex';

const SECTION_TITLE: Record<PaletteSectionKey, TextKey> = {
  recent: 'search.recentSearches',
  saved: 'search.savedSearches',
  recentNotes: 'search.recentNotes',
  everywhere: 'search.everywhere',
  notes: 'search.goToNote',
  notebooks: 'search.notebooks',
  tags: 'search.tags',
};

function rowKey(row: PaletteRow): string {
  switch (row.kind) {
    case 'query':
      return `q:${row.query}`;
    case 'saved':
      return `s:${row.search.id}`;
    case 'note':
      return `n:${row.note.id}`;
    case 'notebook':
      return `b:${row.notebook.id}`;
    case 'tag':
      return `t:${row.tag.id}`;
  }
}

export function SearchWindow({ onClose }: { onClose(): void }) {
  const t = useText();
  const language = useLanguage();
  const { store } = useApp();
  const snapshot = useSnapshot(store);
  const index = useSearchIndex();
  const navigate = useNavigate();
  const runQuery = useRunQuery();
  const [input, setInput] = useState('');
  const [selected, setSelected] = useState(-1);
  const listId = useId();
  const titleId = useId();
  const box = useRef<HTMLDivElement>(null);

  const sections = useMemo(
    () =>
      paletteSections(
        {
          live: index.live,
          notes: snapshot.notes,
          notebooks: snapshot.notebooks,
          tags: snapshot.tags,
          savedSearches: snapshot.savedSearches,
          recentSearches: snapshot.preferences.recentSearches,
        },
        input,
        language,
      ),
    [index, snapshot.notes, snapshot.notebooks, snapshot.tags, snapshot.savedSearches, snapshot.preferences, input, language],
  );
  const rows = useMemo(() => paletteRows(sections), [sections]);
  useEffect(() => setSelected(-1), [input]);

  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) onClose();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [onClose]);

  useEffect(() => {
    if (selected >= 0) document.getElementById(`${listId}-${selected}`)?.scrollIntoView({ block: 'nearest' });
  }, [selected, listId]);

  function open(row: PaletteRow): void {
    onClose();
    switch (row.kind) {
      case 'query':
        return runQuery(row.query);
      case 'saved':
        return runQuery(row.search.query);
      case 'note':
        return void navigate(`/notes/${encodeURIComponent(row.note.id)}`);
      case 'notebook':
        return void navigate(`/notebooks/${encodeURIComponent(row.notebook.id)}`);
      case 'tag':
        return void navigate(`/tags/${encodeURIComponent(row.tag.id)}`);
    }
  }

  function onKeyDown(e: ReactKeyboardEvent<HTMLInputElement>): void {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      setSelected((s) => moveSelection(s, e.key === 'ArrowDown' ? 1 : -1, rows.length));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      const row = rows[selected];
      if (row) open(row);
      else if (input.trim() !== '') {
        onClose();
        runQuery(input);
      }
    } else if (e.key === 'Escape') {
      e.preventDefault();
      onClose();
    }
  }

  let at = 0;
  return (
    <div className="dialog-backdrop search-backdrop">
      <div className="search-window" role="dialog" aria-modal="true" aria-labelledby={titleId} ref={box}>
        <h2 id={titleId} className="visually-hidden">
          {t('search.window')}
        </h2>
        <input
          className="search-input"
          role="combobox"
          aria-label={t('search.query')}
          aria-expanded={rows.length > 0}
          aria-controls={listId}
          aria-autocomplete="list"
          aria-activedescendant={selected >= 0 ? `${listId}-${selected}` : undefined}
          placeholder={t('search.placeholder')}
          autoFocus
          value={input}
          maxLength={1024}
          onChange={(e) => setInput(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <div id={listId} role="listbox" aria-label={t('search.window')} className="search-results">
          {sections.length === 0 && <p className="muted search-none">{t('search.nothingYet')}</p>}
          {sections.map((section) => (
            <div key={section.key} role="group" aria-labelledby={`${listId}-${section.key}`}>
              <p id={`${listId}-${section.key}`} className="search-section" role="presentation">
                {t(SECTION_TITLE[section.key])}
              </p>
              {section.rows.map((row) => {
                const i = at++;
                return (
                  <div
                    key={rowKey(row)}
                    id={`${listId}-${i}`}
                    role="option"
                    aria-selected={i === selected}
                    className="search-row"
                    onMouseMove={() => i !== selected && setSelected(i)}
                    onClick={() => open(row)}
                  >
                    {rowLabel(row, section.key === 'everywhere')}
                  </div>
                );
              })}
            </div>
          ))}
        </div>
      </div>
    </div>
  );

  function rowLabel(row: PaletteRow, everywhere: boolean) {
    switch (row.kind) {
      case 'query':
        return everywhere ? (
          <>
            <span className="search-row-text">“{row.query}”</span>
            <kbd className="search-row-hint">{t('search.enterHint')}</kbd>
          </>
        ) : (
          <span className="search-row-text">{row.query}</span>
        );
      case 'saved':
        return (
          <>
            <span className="search-row-text">{row.search.name}</span>
            <span className="search-row-hint">{row.search.query}</span>
          </>
        );
      case 'note':
        return <span className="search-row-text">{rowTitle(row.note, language)}</span>;
      case 'notebook':
        return <span className="search-row-text">{row.notebook.name}</span>;
      case 'tag':
        return <span className="search-row-text">{row.tag.name}</span>;
    }
  }
}
