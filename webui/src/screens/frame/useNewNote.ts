// Creates a note and opens it with the title focused, at most once per 800 ms (double clicks,
// held keys); inside a notebook's page the note goes to that notebook.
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
      if (!gate()) return;
      try {
        const note = await store.createNote({ notebookId, templateId: templateId ?? null });
        navigate(newNoteAddress(notebookId, note.id), { state: { focusTitle: true } });
      } catch (error) {
        fail(error);
      }
    },
    [store, navigate, notebookId, fail],
  );
}
