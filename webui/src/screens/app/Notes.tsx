// Note lists with the open note beside them (side by side from 768 px): all notes, a notebook,
// a stack, a tag, a search, the trash. Up and down arrows open the previous or next note; Delete
// moves the open note to the trash.
import { useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { NavLink, useLocation, useNavigate, useParams } from 'react-router';
import type { NoteSummary } from '../../data/records';
import { scopeNotes, type ListScope } from '../../frame/listScope';
import type { Snapshot } from '../../data/snapshot';
import { useSnapshot } from '../../data/useSnapshot';
import { selectionAfterRemoval, stepSelection } from '../../frame/listKeys';
import { useText } from '../../i18n/useText';
import { useApp } from './context';
import { NoteView } from '../note/NoteView';
import { useFailure } from '../frame/useFailure';

/** The list to show, newest first: the scope's notes, or (for all notes) the preview while they
 *  are read; null while none is there (no empty state flashes). */
function useScopedList(snapshot: Snapshot, scope: ListScope): readonly NoteSummary[] | null {
  const { notesLoaded, notes, notebooks, noteTags, notePreview } = snapshot;
  const key = JSON.stringify(scope);
  return useMemo(
    () => (notesLoaded ? scopeNotes({ notes, notebooks, noteTags }, scope) : scope.kind === 'all' ? notePreview : null),
    // The scope is compared by value.
    [notesLoaded, notes, notebooks, noteTags, notePreview, key],
  );
}

const ROW_HEIGHT = 56;
const OVERSCAN = 8;

/** The list renders only the rows in view, so that ten thousand notes open as fast as ten. */
export function NoteList({
  notes,
  label,
  base,
  onKeyDown,
}: {
  notes: readonly NoteSummary[];
  label: string;
  /** The address of the list; a row opens at base + "/" + note id. */
  base: string;
  onKeyDown?(e: KeyboardEvent<HTMLDivElement>): void;
}) {
  const t = useText();
  const { search } = useLocation();
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 1200 });

  useLayoutEffect(() => {
    // Start-up milestone: the first list on screen, kept or read (the page's timeline keeps
    // only the first), marked once the frame holding it has been painted.
    const firstList = () => performance.getEntriesByName('fq:list', 'mark').length === 0;
    if (firstList()) {
      requestAnimationFrame(() => setTimeout(() => firstList() && performance.mark('fq:list'), 0));
    }
    const element = scroller.current;
    if (!element) return;
    const measure = () => setView({ top: element.scrollTop, height: element.clientHeight || 1200 });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    element.addEventListener('scroll', measure, { passive: true });
    return () => {
      observer.disconnect();
      element.removeEventListener('scroll', measure);
    };
  }, []);

  const first = Math.max(0, Math.floor(view.top / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(notes.length, Math.ceil((view.top + view.height) / ROW_HEIGHT) + OVERSCAN);
  const rows = [];
  for (let i = first; i < last; i++) {
    const note = notes[i]!;
    rows.push(
      <li key={note.id} style={{ top: i * ROW_HEIGHT }} aria-setsize={notes.length} aria-posinset={i + 1}>
        <NavLink to={`${base}/${encodeURIComponent(note.id)}${search}`} data-note={note.id}>
          <span className="note-title">{note.title || t('note.untitled')}</span>
          <span className="note-snippet">{note.snippet}</span>
        </NavLink>
      </li>,
    );
  }
  return (
    <div className="note-scroll" ref={scroller} onKeyDown={onKeyDown}>
      <ul className="note-list" aria-label={label} style={{ height: notes.length * ROW_HEIGHT }}>
        {rows}
      </ul>
    </div>
  );
}

/** A list page: the heading (with the page's own controls) and the list, the open note beside. */
export function ListPage({ scope, title, base, actions }: { scope: ListScope; title: string; base: string; actions?: React.ReactNode }) {
  const t = useText();
  const { store, toast } = useApp();
  const snapshot = useSnapshot(store);
  const fail = useFailure();
  const navigate = useNavigate();
  const { search } = useLocation();
  const { noteId } = useParams();
  const notes = useScopedList(snapshot, scope);
  const note = noteId === undefined ? undefined : snapshot.notes.find((n) => n.id === noteId);

  function open(id: string | null): void {
    navigate(id === null ? base + search : `${base}/${encodeURIComponent(id)}${search}`);
    if (id === null) return;
    // The row is in view (and rendered) once the list has scrolled to it.
    requestAnimationFrame(() => {
      const link = document.querySelector<HTMLElement>(`.note-list a[data-note="${CSS.escape(id)}"]`);
      link?.focus();
    });
  }

  function onKeyDown(e: KeyboardEvent<HTMLDivElement>): void {
    if (!notes || e.ctrlKey || e.metaKey || e.altKey) return;
    const ids = notes.map((n) => n.id);
    const current = noteId ?? null;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const next = stepSelection(ids, current, e.key === 'ArrowDown' ? 1 : -1);
      if (next !== null) {
        const row = ids.indexOf(next) * ROW_HEIGHT;
        const scroller = e.currentTarget;
        if (row < scroller.scrollTop) scroller.scrollTop = row;
        else if (row + ROW_HEIGHT > scroller.scrollTop + scroller.clientHeight) scroller.scrollTop = row + ROW_HEIGHT - scroller.clientHeight;
        open(next);
      }
    } else if (e.key === 'Delete' && current !== null && scope.kind !== 'trash') {
      e.preventDefault();
      const next = selectionAfterRemoval(ids, [current]);
      store.trashNote(current).then(() => {
        toast(t('frame.toast.trashed'), {
          action: { label: t('toast.undo'), run: () => void store.restoreNote(current).catch(fail) },
        });
        open(next);
      }, fail);
    }
  }

  return (
    <div className={`notes-page${noteId ? ' with-note' : ''}`}>
      <section className="list-pane" aria-labelledby="list-heading">
        <div className="list-head">
          <h1 id="list-heading">{title}</h1>
          {actions}
        </div>
        {notes === null ? null : notes.length === 0 ? (
          scope.kind === 'all' ? (
            <Empty title={t('frame.emptyTitle')} text={t('frame.emptyText')} />
          ) : scope.kind === 'trash' ? (
            <Empty title={t('frame.trash.nothing')} text={t('frame.trash.nothingText')} />
          ) : scope.kind === 'search' && scope.query.trim() === '' ? (
            <Empty title={t('frame.search')} text={t('frame.searchEmpty')} />
          ) : (
            <Empty title={scope.kind === 'search' ? t('frame.searchNothing') : t('frame.listEmpty')} text={scope.kind === 'search' ? '' : t('frame.listEmptyText')} />
          )
        ) : (
          <NoteList notes={notes} label={scope.kind === 'all' ? t('frame.noteList') : title} base={base} onKeyDown={onKeyDown} />
        )}
      </section>
      <section className="note-pane">
        {noteId === undefined ? (
          <p className="muted center">{t('frame.chooseNote')}</p>
        ) : note ? (
          <>
            {/* Alone on a narrow screen, the note pane still names the page. */}
            <h1 className="visually-hidden">{note.title || t('note.untitled')}</h1>
            <NoteView key={note.id} note={note} />
          </>
        ) : !snapshot.notesLoaded ? null : (
          <p className="muted center">{t('frame.noteMissing')}</p>
        )}
      </section>
    </div>
  );
}

export function Empty({ title, text }: { title: string; text?: string }) {
  return (
    <div className="empty">
      <p className="empty-title">{title}</p>
      {text && <p className="muted">{text}</p>}
    </div>
  );
}
