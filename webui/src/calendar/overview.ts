// The calendar as other places show it: the sidebar badge and the home screen's list.
import { addDays } from './days';
import type { CalendarItem } from './items';

export interface CalendarBadge {
  count: number;
  tone: 'danger' | 'warning';
}

/** Overdue items in the danger tone, else today's items; nothing when there are neither. */
export function calendarBadge(items: readonly CalendarItem[]): CalendarBadge | null {
  let overdue = 0;
  let today = 0;
  for (const item of items) {
    if (item.state === 'overdue') overdue++;
    else if (item.state === 'today') today++;
  }
  if (overdue > 0) return { count: overdue, tone: 'danger' };
  return today > 0 ? { count: today, tone: 'warning' } : null;
}

export const COMING_UP_LIMIT = 6;
export const COMING_UP_DAYS = 7;

/** Up to six items that are overdue or due within the next seven days, in calendar order. */
export function comingUp<I extends CalendarItem>(
  items: readonly I[],
  today: string,
  limit = COMING_UP_LIMIT,
): I[] {
  const until = addDays(today, COMING_UP_DAYS);
  const list: I[] = [];
  for (const item of items) {
    if (list.length >= limit) break;
    if (item.state === 'done' || item.state === 'past') continue;
    if (item.state === 'overdue' || item.day <= until) list.push(item);
  }
  return list;
}
