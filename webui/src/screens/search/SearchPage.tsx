// The search page (/search?q=…): the query, the filter panel editing it, "Save search", and the
// matching live notes in list order (no pinned block) beside the open note, lit up.
import { useEffect, useMemo, useState } from 'react';
import { useNavigate, useParams, useSearchParams } from 'react-router';
import type { Note } from '../../data/records';
import { useSnapshot } from '../../data/useSnapshot';
import { useText } from '../../i18n/useText';
import { highlightTerms, parseQuery, searchNotes } from '../../search';
import { useApp } from '../app/context';
import { useNow } from '../app/useNow';
import { Empty } from '../app/Notes';
import { ListLayout } from '../lists/ListPage';
import { useListKeys } from '../lists/useListKeys';
import { NoteRows } from '../lists/NoteRows';
import { useNoteSelection } from '../lists/useNoteSelection';
import { useFirstNoteOpens, useNoteSort, useOrderedNotes } from '../lists/useListOrder';
import { FilterPanel } from './FilterPanel';
import { SaveSearchDialog } from './SaveSearchDialog';
import { searchHref, useRunQuery } from './useRunQuery';
import { useSearchIndex } from './useSearchIndex';

export function SearchPage() {
  const t = useText();
  const { store } = useApp();
  const snapshot = useSnapshot(store);
  const [params] = useSearchParams();
  const { noteId } = useParams();
  const navigate = useNavigate();
  const runQuery = useRunQuery();
  const q = params.get('q') ?? '';
  const [draft, setDraft] = useState(q);
  const [filtersOpen, setFiltersOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  useEffect(() => setDraft(q), [q]);

  const index = useSearchIndex();
  // Relative dates ("day", "week") move with the clock.
  const now = useNow(60_000);
  const query = useMemo(() => parseQuery(q), [q]);
  const found = useMemo(() => searchNotes(index.live, query, now), [index, query, now]);
  const notes = useOrderedNotes(found, { pinnedFirst: false });
  const sort = useNoteSort();
  const terms = useMemo(() => highlightTerms(query), [query]);
  const hrefOf = (note: Note) => `/search/${encodeURIComponent(note.id)}${searchHref(q).slice('/search'.length)}`;
  useFirstNoteOpens(notes[0], noteId, hrefOf);
  const selection = useNoteSelection({ notes, openId: noteId, hrefOf, list: searchHref(q), movable: true });
  const onKeyDown = useListKeys({ notes, noteId, hrefOf, base: searchHref(q), selection });
  const note = noteId === undefined ? undefined : snapshot.notes.find((n) => n.id === noteId);

  /** A query changed by the panel: the address follows; nothing left leads to all notes. */
  const changeQuery = (next: string) => {
    if (next.trim() === '') navigate('/notes');
    else navigate(searchHref(next), { replace: true });
  };

  const header = (
    <div className="search-head">
      <form
        role="search"
        className="search-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (draft.trim() === '') navigate('/notes');
          else runQuery(draft);
        }}
      >
        <input
          type="search"
          aria-label={t('search.query')}
          value={draft}
          maxLength={1024}
          onChange={(e) => setDraft(e.target.value)}
        />
      </form>
      <div className="search-actions">
        <button type="button" aria-expanded={filtersOpen} onClick={() => setFiltersOpen((v) => !v)}>
          {t('search.filters')}
        </button>
        <button type="button" disabled={q.trim() === ''} onClick={() => setSaving(true)}>
          {t('search.save')}
        </button>
      </div>
      {filtersOpen && <FilterPanel query={q} onChange={changeQuery} />}
      {query.terms.length > 0 && snapshot.notesLoaded && (
        <p className="search-count muted" role="status">
          {t('search.results', { n: notes.length })}
        </p>
      )}
    </div>
  );

  let list;
  if (query.terms.length === 0) list = <Empty title={t('search.emptyQuery')} />;
  else if (!snapshot.notesLoaded) list = null;
  else if (notes.length === 0) list = <Empty title={t('search.noResults')} text={t('search.noResultsHint')} />;
  else
    list = (
      <NoteRows
        notes={notes}
        label={t('search.resultsList')}
        hrefOf={hrefOf}
        sort={sort}
        terms={terms}
        onKeyDown={onKeyDown}
        selection={selection}
      />
    );

  return (
    <>
      <ListLayout
        noteId={noteId}
        heading={t('search.title')}
        headingExtra={header}
        list={list}
        note={note}
        loaded={snapshot.notesLoaded}
        highlight={terms}
        selection={selection}
      />
      {saving && <SaveSearchDialog query={q} onClose={() => setSaving(false)} />}
    </>
  );
}
