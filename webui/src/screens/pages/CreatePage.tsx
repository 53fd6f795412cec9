// "Create" (the bottom bar's first entry): a note, a note from a template, a notebook, a tag.
import { useMemo } from 'react';
import { Link } from 'react-router';
import { useSnapshot } from '../../data/useSnapshot';
import { templateNotes } from '../../frame/home';
import { useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { useNewNote } from '../frame/useNewNote';

export function CreatePage() {
  const t = useText();
  const { store } = useApp();
  const { notes } = useSnapshot(store);
  const newNote = useNewNote();
  const templates = useMemo(() => templateNotes(notes), [notes]);
  return (
    <div className="simple-page">
      <h1>{t('frame.create.title')}</h1>
      <ul className="create-list">
        <li>
          <button type="button" className="create-choice" onClick={() => void newNote()}>
            <strong>{t('frame.create.note')}</strong>
            <span className="muted">{t('frame.create.noteHint')}</span>
          </button>
        </li>
        {templates.length > 0 && (
          <li>
            <Link className="create-choice" to="/templates">
              <strong>{t('frame.create.fromTemplate')}</strong>
            </Link>
          </li>
        )}
        <li>
          <Link className="create-choice" to="/notebooks">
            <strong>{t('frame.create.notebook')}</strong>
          </Link>
        </li>
        <li>
          <Link className="create-choice" to="/tags">
            <strong>{t('frame.create.tag')}</strong>
          </Link>
        </li>
      </ul>
    </div>
  );
}
