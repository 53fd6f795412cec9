// Texts of dated events ("Today, 09:30", "Wed, Mar 4 – Mar 6"). Start and end are wall-clock
// values (YYYY-MM-DD or YYYY-MM-DDTHH:MM) and are shown as written, in the interface
// language's day and month formats. The absolute form (stored in a note's plain text) never
// says "Today" or names a weekday, since it must not go stale; screens use the relative form.
import { isValidWallClock } from '../data/events';
import type { Language } from '../i18n/language';
import { translate } from '../i18n/texts';

export type DateTextForm = 'absolute' | 'relative';

export interface DateTextOptions {
  lang: Language;
  form: DateTextForm;
  /** The moment "today" is taken from, in the device's zone. */
  now?: Date;
}

const DAY_MS = 86_400_000;
const formats = new Map<string, Intl.DateTimeFormat>();

function format(lang: Language, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${lang}:${JSON.stringify(options)}`;
  let f = formats.get(key);
  // Wall-clock days are formatted as UTC dates so that no zone shifts them.
  if (!f) formats.set(key, (f = new Intl.DateTimeFormat(lang, { ...options, timeZone: 'UTC' })));
  return f;
}

/** Russian short forms without the abbreviation dots and the year letter. */
function tidy(lang: Language, text: string): string {
  return lang === 'ru' ? text.replace(/\s*г\.?$/u, '').replace(/\./g, '') : text;
}

function dayNumber(value: string): number {
  return Date.UTC(Number(value.slice(0, 4)), Number(value.slice(5, 7)) - 1, Number(value.slice(8, 10))) / DAY_MS;
}

function todayNumber(now: Date): number {
  return Date.UTC(now.getFullYear(), now.getMonth(), now.getDate()) / DAY_MS;
}

function dayText(value: string, options: DateTextOptions): string {
  const { lang, form } = options;
  const now = options.now ?? new Date();
  const day = dayNumber(value);
  const date = new Date(day * DAY_MS);
  if (form === 'relative') {
    const offset = day - todayNumber(now);
    if (offset === 0) return translate(lang, 'date.today');
    if (offset === 1) return translate(lang, 'date.tomorrow');
    if (offset === -1) return translate(lang, 'date.yesterday');
    if (offset >= 2 && offset <= 6) {
      return tidy(lang, format(lang, { weekday: 'short', day: 'numeric', month: 'short' }).format(date));
    }
  }
  const sameYear = date.getUTCFullYear() === now.getFullYear();
  const f = format(lang, sameYear ? { day: 'numeric', month: 'short' } : { day: 'numeric', month: 'short', year: 'numeric' });
  return tidy(lang, f.format(date));
}

function timeOf(value: string): string | null {
  return value.length > 10 ? value.slice(11, 16) : null;
}

/** The text of an event; empty when its start is not a valid wall-clock value. */
export function eventDateText(
  event: { start: string | null; end?: string | null },
  options: DateTextOptions,
): string {
  const { start } = event;
  if (!isValidWallClock(start)) return '';
  const startTime = timeOf(start);
  const startText = dayText(start, options) + (startTime ? `, ${startTime}` : '');
  const end = event.end;
  if (!isValidWallClock(end) || end <= start) return startText;
  const endTime = timeOf(end);
  if (endTime === null) return `${startText} – ${dayText(end, options)}`;
  if (end.slice(0, 10) === start.slice(0, 10)) return `${startText}–${endTime}`;
  return `${startText} – ${dayText(end, options)}, ${endTime}`;
}
