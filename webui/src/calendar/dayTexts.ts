// How the calendar names days and months in the interface language. Day texts are calendar
// days, not instants, so every format runs in UTC on the day's own midnight.
import type { Language } from '../i18n/language';
import { wallMs } from './days';

const formats = new Map<string, Intl.DateTimeFormat>();

function format(language: Language, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = language + JSON.stringify(options);
  let f = formats.get(key);
  if (!f) formats.set(key, (f = new Intl.DateTimeFormat(language, { ...options, timeZone: 'UTC' })));
  return f;
}

// Russian abbreviations are written without dots and dates without the year letter.
function tidy(language: Language, text: string): string {
  return language === 'ru' ? text.replace(/\s?г\.$/, '').replaceAll('.', '') : text;
}

export function capitalise(text: string): string {
  return text.charAt(0).toLocaleUpperCase() + text.slice(1);
}

/** Day and short month, with the year when it is not the current one: "5 Mar", "5 мар 2027". */
export function shortDayText(day: string, language: Language, today: string): string {
  const withYear = day.slice(0, 4) !== today.slice(0, 4);
  const options: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'short' };
  if (withYear) options.year = 'numeric';
  return tidy(language, format(language, options).format(wallMs(day)));
}

/** Weekday, day and month in full: "Thursday, March 5", "четверг, 5 марта". */
export function longDayText(day: string, language: Language, today: string): string {
  const options: Intl.DateTimeFormatOptions = { weekday: 'long', day: 'numeric', month: 'long' };
  if (day.slice(0, 4) !== today.slice(0, 4)) options.year = 'numeric';
  return tidy(language, format(language, options).format(wallMs(day)));
}

/** Month heading: "March 2026", "Март 2026". */
export function monthHeading(month: string, language: Language): string {
  const name = format(language, { month: 'long' }).format(wallMs(`${month}-01`));
  return `${capitalise(name)} ${Number(month.slice(0, 4))}`;
}

/** Short month name: "Mar", "мар". */
export function shortMonthText(day: string, language: Language): string {
  return tidy(language, format(language, { month: 'short' }).format(wallMs(day)));
}

/** Short weekday name: "Thu", "чт". */
export function shortWeekdayText(day: string, language: Language): string {
  return format(language, { weekday: 'short' }).format(wallMs(day));
}
