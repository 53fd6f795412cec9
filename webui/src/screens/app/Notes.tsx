// The home page, and the plain list it and the start-up preview show.
import { useMemo } from 'react';
import { NavLink } from 'react-router';
import type { Note, NoteSummary } from '../../data/records';
import type { Snapshot } from '../../data/snapshot';
import { useSnapshot } from '../../data/useSnapshot';
import { useText } from '../../i18n/useText';
import { useApp } from './context';
import { useVisibleRows } from '../lists/useVisibleRows';
import { ComingUp } from '../calendar/ComingUp';

function liveNotes(notes: readonly Note[]): Note[] {
  return notes
    .filter((n) => n.trashedAt === null)
    .sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
}

/** The list to show, newest first: the live notes, or the preview while they are read (the
 *  database's, or the one kept from the last start until the database answers; rows keep
 *  their keys from one to the next); null while none is there (no empty state flashes). */
function useNoteList(snapshot: Snapshot): readonly NoteSummary[] | null {
  const { notesLoaded, notes, notePreview } = snapshot;
  return useMemo(
    () => (notesLoaded ? liveNotes(notes) : notePreview),
    [notesLoaded, notes, notePreview],
  );
}

const ROW_HEIGHT = 56;

/** The list renders only the rows in view, so that ten thousand notes open as fast as ten. */
export function NoteList({ notes, label }: { notes: readonly NoteSummary[]; label: string }) {
  const t = useText();
  const { scroller, first, last } = useVisibleRows(notes.length, ROW_HEIGHT);
  const rows = [];
  for (let i = first; i < last; i++) {
    const note = notes[i]!;
    rows.push(
      <li key={note.id} style={{ top: i * ROW_HEIGHT }} aria-setsize={notes.length} aria-posinset={i + 1}>
        <NavLink to={`/notes/${encodeURIComponent(note.id)}`}>
          <span className="note-title">{note.title || t('note.untitled')}</span>
          <span className="note-snippet">{note.snippet}</span>
        </NavLink>
      </li>,
    );
  }
  return (
    <div className="note-scroll" ref={scroller}>
      <ul className="note-list" aria-label={label} style={{ height: notes.length * ROW_HEIGHT }}>
        {rows}
      </ul>
    </div>
  );
}

function EmptyNotes() {
  const t = useText();
  return (
    <div className="empty">
      <p className="empty-title">{t('frame.emptyTitle')}</p>
      <p className="muted">{t('frame.emptyText')}</p>
    </div>
  );
}

function greetingKey(hour: number) {
  if (hour < 6) return 'greeting.night' as const;
  if (hour < 12) return 'greeting.morning' as const;
  if (hour < 18) return 'greeting.afternoon' as const;
  return 'greeting.evening' as const;
}

export function HomePage() {
  const t = useText();
  const { store, user } = useApp();
  const snapshot = useSnapshot(store);
  const list = useNoteList(snapshot);
  const recent = useMemo(() => list?.slice(0, 5) ?? null, [list]);
  const name = snapshot.profile.displayName || user.name || user.email;
  return (
    <div className="home">
      <h1>
        {t(greetingKey(new Date().getHours()))}, {name}
      </h1>
      <ComingUp />
      <section aria-labelledby="recent-heading">
        <h2 id="recent-heading">{t('frame.recent')}</h2>
        {recent === null ? null : recent.length === 0 ? (
          <EmptyNotes />
        ) : (
          <NoteList notes={recent} label={t('frame.recent')} />
        )}
      </section>
    </div>
  );
}
