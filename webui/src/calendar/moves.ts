// Where the row actions move an event. The move keeps the start's time and zone and changes
// its date; the date is chosen so that the event lands on the wanted day of this device's
// calendar even when its own zone puts it on another date.
import { addDays, daysBetween } from './days';
import type { CalendarItem } from './items';

/** The new date (YYYY-MM-DD) of the event's start for the item to show on `targetDay`. */
export function startDateFor(item: Pick<CalendarItem, 'event' | 'day'>, targetDay: string): string {
  const ownDate = item.event.start.slice(0, 10);
  return addDays(targetDay, daysBetween(item.day, ownDate));
}

/** "Move to tomorrow": to today + 1 day. */
export function tomorrowTarget(today: string): string {
  return addDays(today, 1);
}

/** "Move a week later": 7 days after the later of the event's day and today. */
export function weekLaterTarget(item: Pick<CalendarItem, 'day'>, today: string): string {
  return addDays(item.day > today ? item.day : today, 7);
}
