// Keyboard in a note list: up and down arrows open the previous or next note (the row scrolled
// into view and focused); Delete moves the open note, or the chosen notes, to the trash, with
// "Undo". The selection's own keys (Shift+arrows, Mod+A, Escape) go to it first.
import type { KeyboardEvent } from 'react';
import { useNavigate } from 'react-router';
import type { Note } from '../../data/records';
import { selectionAfterRemoval, stepSelection } from '../../frame/listKeys';
import { useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { useFailure } from '../frame/useFailure';
import { ROW_HEIGHT } from './NoteRows';
import type { NoteSelection } from './useNoteSelection';

export function useListKeys({
  notes,
  noteId,
  hrefOf,
  base,
  trash = false,
  selection,
}: {
  notes: readonly Note[];
  noteId: string | undefined;
  hrefOf(note: Note): string;
  /** Where the list goes when its last note left it. */
  base: string;
  trash?: boolean;
  selection?: NoteSelection;
}): (e: KeyboardEvent<HTMLDivElement>) => void {
  const t = useText();
  const { store, toast } = useApp();
  const fail = useFailure();
  const navigate = useNavigate();

  function open(id: string | null): void {
    const note = id === null ? undefined : notes.find((n) => n.id === id);
    navigate(note ? hrefOf(note) : base);
    if (!note) return;
    // The row is rendered once the list has scrolled to it.
    requestAnimationFrame(() => {
      document.querySelector<HTMLElement>(`.note-list a[data-note="${CSS.escape(note.id)}"]`)?.focus();
    });
  }

  return (e) => {
    if (selection?.onKeyDown(e)) {
      e.preventDefault();
      return;
    }
    if (e.ctrlKey || e.metaKey || e.altKey || e.shiftKey) return;
    const ids = notes.map((n) => n.id);
    const current = noteId ?? null;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const next = stepSelection(ids, current, e.key === 'ArrowDown' ? 1 : -1);
      if (next === null) return;
      const row = ids.indexOf(next) * ROW_HEIGHT;
      const scroller = e.currentTarget;
      if (row < scroller.scrollTop) scroller.scrollTop = row;
      else if (row + ROW_HEIGHT > scroller.scrollTop + scroller.clientHeight) scroller.scrollTop = row + ROW_HEIGHT - scroller.clientHeight;
      open(next);
    } else if (e.key === 'Delete' && selection && selection.ids.length > 1 && !trash) {
      e.preventDefault();
      const chosen = selection.ids;
      trashNotes(store, chosen).then(() => {
        selection.clear();
        toast(t('frame.toast.trashedMany', { n: chosen.length }), {
          action: { label: t('toast.undo'), run: () => void restoreNotes(store, chosen).catch(fail) },
        });
        open(selectionAfterRemoval(ids, chosen));
      }, fail);
    } else if (e.key === 'Delete' && current !== null && !trash) {
      e.preventDefault();
      const next = selectionAfterRemoval(ids, [current]);
      store.trashNote(current).then(() => {
        toast(t('frame.toast.trashed'), {
          action: { label: t('toast.undo'), run: () => void store.restoreNote(current).catch(fail) },
        });
        open(next);
      }, fail);
    }
  };
}

type NoteWrites = Pick<ReturnType<typeof useApp>['store'], 'trashNote' | 'restoreNote'>;

/** Trashes the notes in list order; the first failure stops it and is reported. */
export async function trashNotes(store: NoteWrites, ids: readonly string[]): Promise<void> {
  for (const id of ids) await store.trashNote(id);
}

export async function restoreNotes(store: NoteWrites, ids: readonly string[]): Promise<void> {
  for (const id of ids) await store.restoreNote(id);
}
