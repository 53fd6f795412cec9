// The plain note list the start-up preview shows until the notes are read, and the empty state
// the pages share.
import { useLayoutEffect, useRef, useState } from 'react';
import { NavLink } from 'react-router';
import type { NoteSummary } from '../../data/records';
import { useText } from '../../i18n/useText';

const ROW_HEIGHT = 56;
const OVERSCAN = 8;

/** The list renders only the rows in view, so that ten thousand notes open as fast as ten. */
export function NoteList({ notes, label }: { notes: readonly NoteSummary[]; label: string }) {
  const t = useText();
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
