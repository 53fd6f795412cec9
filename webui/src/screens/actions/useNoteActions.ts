// The actions of a note's menu, in the order the menu shows them. A note in the trash offers only
// restoring, its info and deleting it for good.
import { useSyncExternalStore } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { noteRole, type Note, type Records } from '../../data/records';
import { useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { useFrame } from '../frame/frameContext';
import { NOTE_MENU_ENTRIES, type NoteMenuContext } from '../frame/slots';
import { useFailure } from '../frame/useFailure';
import { noteAddress } from '../../frame/places';
import { pdfSupport } from '../../transfers/pdfSupport';

export interface NoteAction {
  id: string;
  label: string;
  danger?: boolean;
  shortcut?: string;
  run(): void;
}

export function useNoteActions(note: Note, records: Records, confirmDelete: () => void): NoteAction[] {
  const t = useText();
  const { store, toast, user, account } = useApp();
  const frame = useFrame();
  const navigate = useNavigate();
  const location = useLocation();
  const fail = useFailure();
  const pdf = useSyncExternalStore(pdfSupport.subscribe, pdfSupport.get);

  if (note.trashedAt !== null) {
    return [
      {
        id: 'restore',
        label: t('note.restore'),
        run: () => store.restoreNote(note.id).then(() => toast(t('note.restored')), fail),
      },
      { id: 'info', label: t('frame.actions.info'), run: () => frame.info(note.id) },
      { id: 'delete', label: t('note.deleteForever'), danger: true, run: confirmDelete },
    ];
  }

  const noteTitle = note.title || t('note.untitled');
  const shortcut = records.shortcuts.find((s) => s.target.kind === 'note' && s.target.id === note.id);
  const own = noteRole(records, user.id, note) !== 'view';
  const actions: NoteAction[] = [
    shortcut
      ? {
          id: 'shortcut',
          label: t('frame.actions.removeShortcut'),
          run: () => store.removeShortcut(shortcut.id).then(() => toast(t('frame.toast.shortcutRemoved')), fail),
        }
      : {
          id: 'shortcut',
          label: t('frame.actions.addShortcut'),
          run: () => store.addShortcut({ kind: 'note', id: note.id }).then(() => toast(t('frame.toast.shortcutAdded')), fail),
        },
    {
      id: 'pin',
      label: note.pinnedAt ? t('frame.actions.unpin') : t('frame.actions.pin'),
      run: () =>
        store.setPinned(note.id, note.pinnedAt === null).then(
          () => toast(t(note.pinnedAt ? 'frame.toast.unpinned' : 'frame.toast.pinned')),
          fail,
        ),
    },
  ];
  if (own) {
    actions.push({ id: 'move', label: t('frame.actions.move'), shortcut: 'Mod-Shift-M', run: () => frame.move([note.id]) });
  }
  actions.push(
    {
      id: 'duplicate',
      label: t('frame.actions.duplicate'),
      run: () =>
        store.duplicateNote(note.id).then((copy) => {
          toast(t('frame.toast.copy'));
          navigate(noteAddress(copy.id));
        }, fail),
    },
    {
      id: 'template',
      label: note.isTemplate ? t('frame.actions.removeTemplate') : t('frame.actions.saveTemplate'),
      run: () =>
        store.setTemplate(note.id, !note.isTemplate).then(
          () => toast(t(note.isTemplate ? 'frame.toast.untemplate' : 'frame.toast.template')),
          fail,
        ),
    },
    {
      id: 'link',
      label: t('frame.actions.copyLink'),
      run: () =>
        navigator.clipboard.writeText(new URL(noteAddress(note.id), window.location.origin).href).then(
          () => toast(t('frame.toast.link')),
          () => toast(t('frame.toast.linkFailed')),
        ),
    },
    { id: 'history', label: t('frame.actions.history'), run: () => navigate(`/history/${encodeURIComponent(note.id)}`) },
    { id: 'info', label: t('frame.actions.info'), run: () => frame.info(note.id) },
    { id: 'export', label: t('transfers.exportAction'), run: () => frame.exportNotes([note.id], { title: noteTitle }) },
  );
  // Once the service has said it makes no PDF files, printing is the way to one.
  if (pdf !== 'no') {
    actions.push({ id: 'pdf', label: t('transfers.pdfAction'), run: () => frame.exportNotes([note.id], { title: noteTitle, pdf: true }) });
  }
  actions.push({
    id: 'print',
    label: pdf === 'no' ? t('frame.actions.printPdf') : t('frame.actions.print'),
    run: () => printNote(note.id, navigate),
  });
  // Entries of other features go after the entry they name.
  const context: NoteMenuContext = {
    records, userId: user.id, account, pathname: location.pathname, search: location.search,
    navigate: (to) => void navigate(to), toast, t,
  };
  for (const entry of NOTE_MENU_ENTRIES) {
    const label = entry.label(note, context);
    if (label === null) continue;
    const at = actions.findIndex((a) => a.id === entry.after);
    actions.splice(at < 0 ? actions.length : at + 1, 0, { id: entry.id, label, run: () => entry.run(note, context) });
  }
  if (own) {
    actions.push({
      id: 'trash',
      label: t('frame.actions.trash'),
      danger: true,
      run: () =>
        store.trashNote(note.id).then(
          () =>
            toast(t('frame.toast.trashed'), {
              action: { label: t('toast.undo'), run: () => void store.restoreNote(note.id).catch(fail) },
            }),
          fail,
        ),
    });
  }
  return actions;
}

/** Prints the note as the editor renders it: the print styles leave only the note view. */
export function printNote(noteId: string, navigate: (to: string) => void): void {
  const open = document.querySelector(`.note-view[data-note="${CSS.escape(noteId)}"]`);
  if (open) {
    window.print();
    return;
  }
  navigate(noteAddress(noteId));
  // The note view needs a moment to render its document before the print dialog takes a copy.
  setTimeout(() => window.print(), 400);
}
