// Calendar items: every dated event of the live notes with its state, its instant and its
// local day, in calendar order. Everything is computed from the note records and an injected
// clock and device zone, so that the same snapshot always gives the same calendar.
import type { NoteEvent } from '../data/events';
import type { Note } from '../data/records';
import { addDays, dayAt, isAllDay, startOfDay, wallMs } from './days';
import { DAY_MS, deviceZone, eventZone, type Zone } from './zones';

export type CalendarNote = Pick<Note, 'id' | 'title' | 'trashedAt' | 'isTemplate' | 'events'>;

export type EventState = 'done' | 'overdue' | 'past' | 'today' | 'soon' | 'later';
export type Tone = 'neutral' | 'danger' | 'warning' | 'info';

export const STATE_TONE: Readonly<Record<EventState, Tone>> = {
  done: 'neutral',
  overdue: 'danger',
  past: 'neutral',
  today: 'warning',
  soon: 'info',
  later: 'neutral',
};

/** Lower is more urgent; done and past events are not urgent at all. */
export const URGENCY: Readonly<Partial<Record<EventState, number>>> = {
  overdue: 0,
  today: 1,
  soon: 2,
  later: 3,
};

const SOON_DAYS = 3;

/** The moment the calendar is computed for. */
export interface CalendarClock {
  now: number;
  zone: Zone;
  /** The local day of `now`. */
  today: string;
  /** The last day that still counts as soon. */
  soonUntil: string;
}

export function calendarClock(now: number, zoneName: string): CalendarClock {
  const zone = deviceZone(zoneName);
  const today = dayAt(now, zone);
  return { now, zone, today, soonUntil: addDays(today, SOON_DAYS) };
}

export interface CalendarItem<N extends CalendarNote = CalendarNote> {
  note: N;
  event: NoteEvent;
  state: EventState;
  allDay: boolean;
  /** The start as an instant (for a whole day: its first instant on this device). */
  at: number;
  /** The local day of the start. */
  day: string;
  /** Whole days: the last day of the event. Timed events: the local day their end falls on. */
  lastDay: string;
  /** The end as an instant, when the event has one. */
  endAt: number | null;
  /** Calendar order in one number: day, whole days first, then the instant. */
  readonly rank: number;
}

/** The event's end when it is valid and later than the start (both read in the same zone). */
export function eventEnd(event: Pick<NoteEvent, 'start' | 'end'>): string | null {
  return event.end !== null && event.end > event.start ? event.end : null;
}

export function makeItem<N extends CalendarNote>(note: N, event: NoteEvent, clock: CalendarClock): CalendarItem<N> {
  const end = eventEnd(event);
  let allDay: boolean;
  let at: number;
  let day: string;
  let lastDay: string;
  let endAt: number | null = null;
  if (isAllDay(event.start)) {
    allDay = true;
    day = event.start;
    at = startOfDay(day, clock.zone);
    // A timed end does not stretch a whole-day event.
    lastDay = end !== null && isAllDay(end) ? end : day;
  } else {
    allDay = false;
    const zone = eventZone(event.tz, clock.zone);
    at = zone.toInstant(wallMs(event.start));
    day = dayAt(at, clock.zone);
    if (end !== null) {
      // A whole-day end lasts to the end of that day.
      endAt = zone.toInstant(wallMs(end) + (isAllDay(end) ? DAY_MS : 0));
      lastDay = dayAt(endAt - 1, clock.zone);
    } else {
      lastDay = day;
    }
  }
  const state = stateOf(event, allDay, day, lastDay, endAt ?? at, clock);
  return { note, event, state, allDay, at, day, lastDay, endAt, rank: at * 2 + (allDay ? 0 : 1) };
}

function stateOf(
  event: NoteEvent,
  allDay: boolean,
  day: string,
  lastDay: string,
  endsAt: number,
  clock: CalendarClock,
): EventState {
  if (event.task && event.done) return 'done';
  const over = allDay ? lastDay < clock.today : endsAt <= clock.now;
  if (over) return event.task ? 'overdue' : 'past';
  if (day <= clock.today) return 'today';
  if (day <= clock.soonUntil) return 'soon';
  return 'later';
}

export function compareItems(a: CalendarItem, b: CalendarItem): number {
  if (a.rank !== b.rank) return a.rank - b.rank;
  const x = a.event.title;
  const y = b.event.title;
  return x < y ? -1 : x > y ? 1 : 0;
}

/** Items of every event of the notes that are neither trashed nor templates, in calendar order. */
export function collectItems<N extends CalendarNote>(notes: readonly N[], clock: CalendarClock): CalendarItem<N>[] {
  const items: CalendarItem<N>[] = [];
  for (const note of notes) {
    if (note.events.length === 0 || note.trashedAt !== null || note.isTemplate) continue;
    for (const event of note.events) items.push(makeItem(note, event, clock));
  }
  return items.sort(compareItems);
}

export function isUrgent(state: EventState): boolean {
  return URGENCY[state] !== undefined;
}

/** The most urgent event of a note and how many of its events are overdue. */
export interface NoteUrgency {
  item: CalendarItem;
  overdue: number;
}

/** Per note id: its most urgent event (lowest urgency, then the earliest start). */
export function urgencyByNote(items: readonly CalendarItem[]): Map<string, NoteUrgency> {
  const byNote = new Map<string, NoteUrgency>();
  for (const item of items) {
    const urgency = URGENCY[item.state];
    if (urgency === undefined) continue;
    const current = byNote.get(item.note.id);
    if (current === undefined) {
      byNote.set(item.note.id, { item, overdue: item.state === 'overdue' ? 1 : 0 });
      continue;
    }
    if (item.state === 'overdue') current.overdue++;
    const best = URGENCY[current.item.state]!;
    if (urgency < best || (urgency === best && item.at < current.item.at)) current.item = item;
  }
  return byNote;
}
