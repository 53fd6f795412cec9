// Test support: notes with events and a clock in a fixed zone, without any database.
import type { NoteEvent } from '../data/events';
import type { Reminder } from '../data/records';
import { calendarClock, type CalendarClock, type CalendarNote } from './items';

/** The device zone of the tests: one hour ahead of UTC in winter, two in summer. */
export const ZONE = 'Europe/Berlin';

export function event(start: string, rest: Partial<NoteEvent> = {}): NoteEvent {
  return { id: rest.id ?? start, start, end: null, tz: null, repeat: null, title: '', task: false, done: false, ...rest };
}

export function note(id: string, events: NoteEvent[], rest: Partial<CalendarNote> = {}): CalendarNote {
  return { id, title: `Note ${id}`, trashedAt: null, isTemplate: false, events, ...rest };
}

export function reminder(noteId: string, eventId: string, offsetMin: number, rest: Partial<Reminder> = {}): Reminder {
  return { id: `r-${noteId}-${eventId}-${offsetMin}`, noteId, eventId, offsetMin, ackedUntil: null, ...rest };
}

/** The clock at an ISO instant ("2026-03-10T09:00:00Z") in the test zone. */
export function clockAt(iso: string, zone = ZONE): CalendarClock {
  return calendarClock(Date.parse(iso), zone);
}
