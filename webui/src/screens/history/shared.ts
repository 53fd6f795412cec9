// What the history page and the changes view share: error texts, saving a file, and the texts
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

/**
 * Offers text as a file. The desktop web view cannot download from the app's own scheme, so
 * the bytes go through a blob: address.
 */
export function saveFile(name: string, text: string, type: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.rel = 'noopener';
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken the bytes by the next task; the address is not needed after that.
  setTimeout(() => URL.revokeObjectURL(url), 30_000);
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
