// Under a note's title: the way to its version history and, for a note others work on too,
// who edited it last and the changes view.
import { Link } from 'react-router';
import type { Note } from '../../data/records';
import { useSnapshot } from '../../data/useSnapshot';
import { isSharedNote } from '../../history/views';
import { useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { ChangesView } from './ChangesView';
import './history.css';

export function NoteHistoryBar({ note }: { note: Note }) {
  const t = useText();
  const { store } = useApp();
  const { shares } = useSnapshot(store);
  const shared = isSharedNote(note, shares);
  return (
    <div className="note-history-bar">
      {shared && <ChangesView note={note} />}
      <Link className="history-link" to={`/history/${encodeURIComponent(note.id)}`}>
        {t('history.title')}
      </Link>
    </div>
  );
}
