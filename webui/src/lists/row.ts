// What a note's row says besides its date: the title, else "Untitled"; the snippet, else
// "Template" for a template without text.
import type { Note } from '../data/records';
import type { Language } from '../i18n/language';
import { translate } from '../i18n/texts';

export function rowTitle(note: Pick<Note, 'title'>, language: Language): string {
  return note.title.trim() === '' ? translate(language, 'note.untitled') : note.title;
}

export function rowSnippet(note: Pick<Note, 'snippet' | 'isTemplate'>, language: Language): string {
  if (note.snippet.trim() === '' && note.isTemplate) return translate(language, 'list.template');
  return note.snippet;
}
