// Creates a note and opens it with the title focused, at most once per 800 ms (double clicks,
// held keys) and one at a time; inside a notebook's page the note goes to that notebook.
import { useCallback, useMemo } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { NEW_NOTE_GAP_MS, newNoteAddress, newNoteNotebook, onceWithin } from '../../frame/newNote';
import { useApp } from '../app/context';
import { useFailure } from './useFailure';

// One gate for the whole window: the button, the bar and both shortcuts share it.
const gate = onceWithin(NEW_NOTE_GAP_MS);

export function useNewNote(): (templateId?: string) => Promise<void> {
  const { store } = useApp();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const fail = useFailure();
  const notebookId = useMemo(() => newNoteNotebook(pathname), [pathname]);
  return useCallback(
    async (templateId?: string) => {
      try {
        const note = await gate(() => store.createNote({ notebookId, templateId: templateId ?? null }));
        if (note) navigate(newNoteAddress(notebookId, note.id), { state: { focusTitle: true } });
      } catch (error) {
        fail(error);
      }
    },
    [store, navigate, notebookId, fail],
  );
}
