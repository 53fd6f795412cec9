// "Note info": what a note holds and how much of its size limit it uses.
import type { Attachment, Note } from '../data/records';
import { formatSize, NOTE_LIMIT } from '../editor/size';
import type { Language } from '../i18n/language';
import { translate } from '../i18n/texts';

export interface NoteInfo {
  created: string;
  updated: string;
  words: number;
  characters: number;
  attachments: number;
  /** "{size} of {limit}": the content plus the attachments against the note limit. */
  size: string;
}

const stamps = new Map<Language, Intl.DateTimeFormat>();

/** Long date, short time ("14 December 2024 at 09:30"). */
export function longStamp(iso: string, lang: Language): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return '—';
  let format = stamps.get(lang);
  if (!format) stamps.set(lang, (format = new Intl.DateTimeFormat(lang, { dateStyle: 'long', timeStyle: 'short' })));
  return format.format(date);
}

export function noteInfo(note: Note, attachments: readonly Attachment[], lang: Language, limit = NOTE_LIMIT): NoteInfo {
  let count = 0;
  let bytes = note.contentBytes;
  for (const a of attachments) {
    if (a.noteId !== note.id) continue;
    count++;
    bytes += a.sizeBytes;
  }
  return {
    created: longStamp(note.createdAt, lang),
    updated: longStamp(note.updatedAt, lang),
    words: note.wordCount,
    characters: note.charCount,
    attachments: count,
    size: translate(lang, 'frame.info.sizeOf', { size: formatSize(bytes, lang), limit: formatSize(limit, lang) }),
  };
}
