// What the history page and the changes view share: error texts and the texts
// a document shows for linked notes and date chips.
import { useMemo } from 'react';
import { ApiError, NetworkError } from '../../data/api';
import { useSnapshot } from '../../data/useSnapshot';
import { eventDateText } from '../../editor/dateText';
import type { TextKey, TextParams } from '../../i18n';
import { useLanguage } from '../../i18n/useText';
import { useApp } from '../app/context';
import { noteTitleIn } from '../note/useEditorEnvironment';

export function errorText(error: unknown, t: (key: TextKey, params?: TextParams) => string): string {
  if (error instanceof ApiError || error instanceof NetworkError) return error.message;
  return t('error.generic');
}


export interface DocumentTexts {
  noteTitle(noteId: string): string | null;
  dateText(attrs: Record<string, unknown>): string;
}

/** Linked notes' titles and date chips' texts, as the editor shows them. */
export function useDocumentTexts(): DocumentTexts {
  const { store } = useApp();
  const lang = useLanguage();
  const { notes } = useSnapshot(store);
  return useMemo(() => {
    const text = (v: unknown) => (typeof v === 'string' ? v : null);
    return {
      noteTitle: (id: string) => noteTitleIn(store, lang, id),
      dateText: (attrs: Record<string, unknown>) =>
        eventDateText({ start: text(attrs.start), end: text(attrs.end) }, { lang, form: 'relative' }) || (text(attrs.start) ?? ''),
    };
    // The titles change with the notes.
  }, [store, lang, notes]);
}
