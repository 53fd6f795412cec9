// In place of the open note while several notes are chosen: what they are and what can be done
// with them all at once. In the trash: restore or delete forever; elsewhere: move, export or
// trash.
import { useState } from 'react';
import { noteRole } from '../../data/records';
import { useSnapshot } from '../../data/useSnapshot';
import { useLanguage, useText } from '../../i18n/useText';
import { rowTitle } from '../../lists/row';
import { useApp } from '../app/context';
import { ConfirmDialog } from '../frame/Dialog';
import { useFrame } from '../frame/frameContext';
import { shortcutText } from '../frame/shortcutText';
import { useFailure } from '../frame/useFailure';
import { restoreNotes, trashNotes } from './useListKeys';
import type { NoteSelection } from './useNoteSelection';

const NAMED = 5;

export function SelectionPanel({ selection, trash }: { selection: NoteSelection; trash: boolean }) {
  const t = useText();
  const language = useLanguage();
  const { store, toast, user } = useApp();
  const records = useSnapshot(store);
  const frame = useFrame();
  const fail = useFailure();
  const [confirming, setConfirming] = useState(false);
  const ids = selection.ids;
  const notes = ids.flatMap((id) => records.notes.find((n) => n.id === id) ?? []);
  // Notes shared with the user only for viewing stay where their owner keeps them.
  const movable = notes.filter((n) => noteRole(records, user.id, n) !== 'view').map((n) => n.id);

  const trashAll = () =>
    trashNotes(store, ids).then(() => {
      selection.clear();
      toast(t('frame.toast.trashedMany', { n: ids.length }), {
        action: { label: t('toast.undo'), run: () => void restoreNotes(store, ids).catch(fail) },
      });
    }, fail);
  const restoreAll = () =>
    restoreNotes(store, ids).then(() => {
      selection.clear();
      toast(t('list.selection.restored', { n: ids.length }));
    }, fail);
  const deleteAll = async () => {
    for (const id of ids) await store.deleteNoteForever(id);
    selection.clear();
    toast(t('frame.trash.emptied', { n: ids.length }));
  };

  return (
    <section className="selection-panel" aria-labelledby="selection-heading">
      <h2 id="selection-heading">{t('list.selection.count', { n: ids.length })}</h2>
      <ul className="selection-titles">
        {notes.slice(0, NAMED).map((n) => (
          <li key={n.id}>{rowTitle(n, language)}</li>
        ))}
        {notes.length > NAMED && <li className="muted">{t('list.selection.more', { n: notes.length - NAMED })}</li>}
      </ul>
      <div className="selection-actions">
        {trash ? (
          <>
            <button type="button" onClick={() => void restoreAll()}>
              {t('note.restore')}
            </button>
            <button type="button" className="danger" onClick={() => setConfirming(true)}>
              {t('note.deleteForever')}
            </button>
          </>
        ) : (
          <>
            {movable.length > 0 && (
              <button type="button" title={shortcutText('Mod-Shift-M')} onClick={() => frame.move(movable)}>
                {t('frame.actions.move')}
              </button>
            )}
            <button type="button" onClick={() => frame.exportNotes(ids, { title: '' })}>
              {t('transfers.exportAction')}
            </button>
            <button type="button" className="danger" onClick={() => void trashAll()}>
              {t('frame.actions.trash')}
            </button>
          </>
        )}
        <button type="button" className="link-button" onClick={selection.clear}>
          {t('list.selection.clear')}
        </button>
      </div>
      <p className="muted selection-hint">{t('list.selection.hint')}</p>
      {confirming && (
        <ConfirmDialog
          title={t('list.selection.deleteTitle', { n: ids.length })}
          text={t('list.selection.deleteText')}
          confirm={t('note.deleteForever')}
          onClose={() => setConfirming(false)}
          onConfirm={() => void deleteAll().catch(fail)}
        />
      )}
    </section>
  );
}
