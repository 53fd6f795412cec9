// Home: the greeting, the latest notes, the pinned ones and what is coming up.
import { useMemo } from 'react';
import { Link } from 'react-router';
import type { NoteSummary } from '../../data/records';
import { useSnapshot } from '../../data/useSnapshot';
import { greetingKey, pinnedNotes, RECENT_COUNT, recentNotes } from '../../frame/home';
import { noteAddress } from '../../frame/places';
import { useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { Empty } from '../app/Notes';
import { HomeComingUp } from '../frame/slots';

function NoteCards({ notes, label }: { notes: readonly NoteSummary[]; label: string }) {
  const t = useText();
  return (
    <ul className="note-cards" aria-label={label}>
      {notes.map((note) => (
        <li key={note.id}>
          <Link to={noteAddress(note.id)}>
            <span className="note-title">{note.title || t('note.untitled')}</span>
            <span className="note-snippet">{note.snippet}</span>
          </Link>
        </li>
      ))}
    </ul>
  );
}

export function HomePage() {
  const t = useText();
  const { store, user } = useApp();
  const snapshot = useSnapshot(store);
  // While the notes are read, the kept first rows stand in (they are the newest already).
  const { notesLoaded, notes, notePreview } = snapshot;
  const recent = useMemo(
    () => (notesLoaded ? recentNotes(notes) : (notePreview?.slice(0, RECENT_COUNT) ?? null)),
    [notesLoaded, notes, notePreview],
  );
  const pinned = useMemo(() => pinnedNotes(notes), [notes]);
  const name = snapshot.profile.displayName || user.name || user.email;
  return (
    <div className="home">
      <h1>
        {t(greetingKey(new Date().getHours()))}, {name}
      </h1>
      <section aria-labelledby="recent-heading">
        <h2 id="recent-heading">{t('frame.recent')}</h2>
        {recent === null ? null : recent.length === 0 ? (
          <Empty title={t('frame.emptyTitle')} text={t('frame.emptyText')} />
        ) : (
          <NoteCards notes={recent} label={t('frame.recent')} />
        )}
      </section>
      {pinned.length > 0 && (
        <section aria-labelledby="pinned-heading">
          <h2 id="pinned-heading">{t('frame.pinned')}</h2>
          <NoteCards notes={pinned} label={t('frame.pinned')} />
        </section>
      )}
      <HomeComingUp />
    </div>
  );
}
