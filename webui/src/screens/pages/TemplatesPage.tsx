// Templates: "Use" starts a note from one, "Edit" opens it.
import { useMemo } from 'react';
import { Link } from 'react-router';
import { useSnapshot } from '../../data/useSnapshot';
import { templateNotes } from '../../frame/home';
import { longStamp } from '../../frame/noteInfo';
import { noteAddress } from '../../frame/places';
import { useLanguage, useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { Empty } from '../app/Notes';
import { useNewNote } from '../frame/useNewNote';

export function TemplatesPage() {
  const t = useText();
  const lang = useLanguage();
  const { store } = useApp();
  const { notes } = useSnapshot(store);
  const newNote = useNewNote();
  const templates = useMemo(() => templateNotes(notes), [notes]);
  return (
    <div className="simple-page">
      <h1>{t('sidebar.templates')}</h1>
      {templates.length === 0 ? (
        <Empty title={t('frame.templates.none')} text={t('frame.templates.noneText')} />
      ) : (
        <ul className="manage-list" aria-label={t('sidebar.templates')}>
          {templates.map((note) => {
            const title = note.title || t('note.untitled');
            return (
              <li key={note.id} className="manage-row template-row">
                <div className="manage-name">
                  <span className="note-title">{title}</span>
                  <span className="note-snippet">
                    {note.snippet || t('frame.templates.snippet')} · {longStamp(note.updatedAt, lang)}
                  </span>
                </div>
                <button type="button" className="primary" aria-label={t('frame.templates.useLabel', { title })} onClick={() => void newNote(note.id)}>
                  {t('frame.templates.use')}
                </button>
                <Link className="button-link" to={noteAddress(note.id)} aria-label={t('frame.templates.editLabel', { title })}>
                  {t('frame.templates.edit')}
                </Link>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
