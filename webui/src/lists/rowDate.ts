// The date on a note's row: which time it shows and how it reads ("Today", "Yesterday",
// else day and short month, with the year when it is not the current one).
import type { Note } from '../data/records';
import type { Language } from '../i18n/language';
import { translate } from '../i18n/texts';
import type { NoteSort } from './order';

/** The trash shows when a note was trashed, the "created" order its creation, else its update. */
export function rowTime(note: Note, { trash, sort }: { trash: boolean; sort: NoteSort }): string {
  if (trash) return note.trashedAt ?? note.updatedAt;
  return sort === 'created' ? note.createdAt : note.updatedAt;
}

const formats = new Map<string, Intl.DateTimeFormat>();

function format(language: Language, withYear: boolean): Intl.DateTimeFormat {
  const key = `${language}:${withYear}`;
  let f = formats.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(language, {
      day: 'numeric',
      month: 'short',
      ...(withYear ? { year: 'numeric' } : {}),
    });
    formats.set(key, f);
  }
  return f;
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** A day and short month (and year), as the language writes it; Russian without dots. */
export function shortDate(date: Date, language: Language, withYear: boolean): string {
  const parts = format(language, withYear).formatToParts(date);
  let last = parts.length - 1;
  while (last >= 0 && parts[last]!.type === 'literal') last--;
  let out = '';
  for (let i = 0; i <= last; i++) {
    const part = parts[i]!;
    // Russian abbreviates months with a dot ("дек.") and follows the year with "г.".
    out += language === 'ru' && part.type === 'month' ? part.value.replace(/\.$/, '') : part.value;
  }
  return out;
}

/** How a row's time reads; empty for a time that cannot be read. */
export function formatRowDate(iso: string, now: Date, language: Language): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return '';
  if (sameDay(date, now)) return translate(language, 'list.today');
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (sameDay(date, yesterday)) return translate(language, 'list.yesterday');
  return shortDate(date, language, date.getFullYear() !== now.getFullYear());
}
