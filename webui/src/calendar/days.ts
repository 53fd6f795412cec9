// Calendar days as "YYYY-MM-DD" texts (they compare correctly as text) and wall-clock values
// as milliseconds read as UTC, so that day arithmetic never meets a change of offset.
import { DAY_MS, utcMs, type Zone } from './zones';

// Digits by character code: this runs for every event on every snapshot.
function digits(value: string, from: number, count: number): number {
  let n = 0;
  for (let i = from; i < from + count; i++) n = n * 10 + value.charCodeAt(i) - 48;
  return n;
}

/** Milliseconds (read as UTC) of a valid wall-clock value "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM". */
export function wallMs(value: string): number {
  const year = digits(value, 0, 4);
  const month = digits(value, 5, 2);
  const day = digits(value, 8, 2);
  if (value.length === 10) return utcMs(year, month, day);
  return utcMs(year, month, day, digits(value, 11, 2), digits(value, 14, 2));
}

export function isAllDay(value: string): boolean {
  return value.length === 10;
}

const pad2 = (n: number) => (n < 10 ? `0${n}` : String(n));

function pad4(n: number): string {
  const s = String(Math.abs(n)).padStart(4, '0');
  return n < 0 ? `-${s}` : s;
}

// Day texts repeat across events; a small cache spares building the same strings again.
const dayTexts = new Map<number, string>();

/** The day text of a wall-clock millisecond value. */
export function dayOfWall(wall: number): string {
  const index = Math.floor(wall / DAY_MS);
  let text = dayTexts.get(index);
  if (text === undefined) {
    const d = new Date(index * DAY_MS);
    text = `${pad4(d.getUTCFullYear())}-${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`;
    if (dayTexts.size > 20_000) dayTexts.clear();
    dayTexts.set(index, text);
  }
  return text;
}

/** The local day of an instant in a zone. */
export function dayAt(ms: number, zone: Zone): string {
  return dayOfWall(zone.toWall(ms));
}

/** "HH:MM" of an instant in a zone. */
export function timeAt(ms: number, zone: Zone): string {
  const d = new Date(zone.toWall(ms));
  return `${pad2(d.getUTCHours())}:${pad2(d.getUTCMinutes())}`;
}

export function addDays(day: string, n: number): string {
  return dayOfWall(wallMs(day) + n * DAY_MS);
}

/** Whole days from `from` to `to` (negative when `to` is earlier). */
export function daysBetween(from: string, to: string): number {
  return Math.round((wallMs(to) - wallMs(from)) / DAY_MS);
}

/** 0 = Sunday … 6 = Saturday. */
export function weekday(day: string): number {
  return new Date(wallMs(day)).getUTCDay();
}

export function isWeekend(day: string): boolean {
  const w = weekday(day);
  return w === 0 || w === 6;
}

/** "YYYY-MM" of a day. */
export function monthOf(day: string): string {
  return day.slice(0, 7);
}

/** The month `n` months after "YYYY-MM". */
export function addMonths(month: string, n: number): string {
  const total = Number(month.slice(0, 4)) * 12 + Number(month.slice(5, 7)) - 1 + n;
  const year = Math.floor(total / 12);
  return `${pad4(year)}-${pad2(total - year * 12 + 1)}`;
}

/** The first instant of a day in a zone. */
export function startOfDay(day: string, zone: Zone): number {
  return zone.toInstant(wallMs(day));
}
