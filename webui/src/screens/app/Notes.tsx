// The plain note list the start-up preview shows until the notes are read, and the empty state
// the pages share.
import { NavLink } from 'react-router';
import type { NoteSummary } from '../../data/records';
import { useText } from '../../i18n/useText';
import { useVisibleRows } from '../lists/useVisibleRows';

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

export function Empty({ title, text }: { title: string; text?: string }) {
  return (
    <div className="empty">
      <p className="empty-title">{title}</p>
      {text && <p className="muted">{text}</p>}
    </div>
  );
}
