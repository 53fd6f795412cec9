// The editor's view of the application: titles of linked notes, date texts in the interface
// language, sizes, and navigation for note links and files.
import { useMemo } from 'react';
import { useNavigate } from 'react-router';
import type { DataStore } from '../../data/store';
import { eventDateText } from '../../editor/dateText';
import type { DeriveContext } from '../../editor/derive';
import type { EditorEnvironment } from '../../editor/extensions/environment';
import { formatSize } from '../../editor/size';
import type { Language } from '../../i18n/language';
import { translate } from '../../i18n/texts';
import { decorateBookCard } from '../reader/bookCards';
import { decoratePdfCard } from '../files/pdfCards';
import { chipLabelFor, newChip } from '../../calendar/chipEnvironment';
import { dayAt } from '../../calendar/days';
import { deviceZone, platformZoneName } from '../../calendar/zones';

export function noteTitleIn(store: DataStore, lang: Language, noteId: string): string | null {
  const note = store.getRecords().notes.find((n) => n.id === noteId);
  return note ? note.title || translate(lang, 'note.untitled') : null;
}

/** What the note's date chips need beyond the texts: the note and a way to open their panel. */
export interface ChipHost {
  noteId: string;
  openChip(pos: number): void;
}

export function useEditorEnvironment(
  store: DataStore,
  lang: Language,
  chips: ChipHost,
): { env: EditorEnvironment; derive: DeriveContext } {
  const navigate = useNavigate();
  const { noteId, openChip } = chips;
  return useMemo(() => {
    const unavailableNote = translate(lang, 'note.unavailable');
    const absolute = (attrs: { start: string | null; end: string | null }) => eventDateText(attrs, { lang, form: 'absolute' });
    const env: EditorEnvironment = {
      html: {
        noteLink(noteId) {
          const title = noteTitleIn(store, lang, noteId);
          return title === null ? null : { title, href: `/notes/${encodeURIComponent(noteId)}` };
        },
        eventText: absolute,
        unavailableNote,
      },
      chipText: (attrs) => eventDateText(attrs, { lang, form: 'relative' }),
      formatSize: (bytes) => formatSize(bytes, lang),
      openNote: (noteId) => navigate(`/notes/${encodeURIComponent(noteId)}`),
      openAttachment: (id) => navigate(`/attachment/${encodeURIComponent(id)}`),
      decorateAttachment: (card, file) => {
        const book = decorateBookCard(card, file, store, lang);
        const pdf = decoratePdfCard(card, file, store, lang);
        return () => {
          book();
          pdf();
        };
      },
      taskItemLabel: translate(lang, 'editor.taskItem'),
      chipLabel: (attrs, task) =>
        chipLabelFor(attrs, task, {
          noteId,
          reminders: store.getSnapshot().reminders,
          language: lang,
          now: Date.now(),
          zone: platformZoneName(),
        }),
      newChip: () => newChip(dayAt(Date.now(), deviceZone(platformZoneName()))),
      openChip,
    };
    const derive: DeriveContext = {
      noteTitle: (noteId) => noteTitleIn(store, lang, noteId),
      unavailableNote,
      eventText: absolute,
    };
    return { env, derive };
  }, [store, lang, navigate, noteId, openChip]);
}
