// When each reminder goes off: whole-day events at the reminder hour of the device's zone,
// timed events at their start in their own zone, minus the reminder's offset. Reminders that
// cannot or need not go off any more are left out, so the scheduler only sees real work.
import type { NoteEvent } from '../data/events';
import type { Preferences, Reminder } from '../data/records';
import { isAllDay, wallMs } from './days';
import type { CalendarClock, CalendarNote } from './items';
import { DAY_MS, MINUTE_MS, eventZone } from './zones';

export const DEFAULT_REMINDER_HOUR = 9;
/** Reminders further in the past than this are no longer reported, not even as missed. */
export const REMINDER_LOOKBACK_MS = 7 * DAY_MS;

/** The "reminderHour" preference: an integer 0 to 23, else 9. */
export function reminderHour(preferences: Preferences): number {
  const value = preferences.reminderHour;
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= 23
    ? value
    : DEFAULT_REMINDER_HOUR;
}

export interface ReminderTime {
  reminder: Reminder;
  note: CalendarNote;
  event: NoteEvent;
  /** The instant the reminder goes off. */
  at: number;
  /** Identifies one going-off: the same reminder moved to another time is a new one. */
  key: string;
}

/** The moment an event's reminders count from. */
export function eventMoment(
  event: Pick<NoteEvent, 'start' | 'tz'>,
  hour: number,
  clock: CalendarClock,
): number {
  if (isAllDay(event.start)) return clock.zone.toInstant(wallMs(event.start) + hour * 60 * MINUTE_MS);
  return eventZone(event.tz, clock.zone).toInstant(wallMs(event.start));
}

export function reminderTimes(
  reminders: readonly Reminder[],
  notes: readonly CalendarNote[],
  hour: number,
  clock: CalendarClock,
): ReminderTime[] {
  if (reminders.length === 0) return [];
  // Reminders are few and notes many: index only the notes that reminders name.
  const notesById = new Map<string, CalendarNote | undefined>();
  for (const reminder of reminders) notesById.set(reminder.noteId, undefined);
  for (const note of notes) if (notesById.has(note.id)) notesById.set(note.id, note);
  const oldest = clock.now - REMINDER_LOOKBACK_MS;
  const times: ReminderTime[] = [];
  for (const reminder of reminders) {
    const note = notesById.get(reminder.noteId);
    if (note === undefined || note.trashedAt !== null) continue;
    const event = note.events.find((e) => e.id === reminder.eventId);
    if (event === undefined || (event.task && event.done)) continue;
    const at = eventMoment(event, hour, clock) - reminder.offsetMin * MINUTE_MS;
    if (!Number.isFinite(at) || at < oldest) continue;
    if (reminder.ackedUntil !== null && at <= Date.parse(reminder.ackedUntil)) continue;
    times.push({ reminder, note, event, at, key: `${reminder.id}@${at}` });
  }
  return times.sort((a, b) => a.at - b.at);
}
