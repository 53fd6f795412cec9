// The agenda view: overdue items by day, then everything from today on by day under month
// headings.
import type { CalendarItem } from './items';
import { isWeekend, monthOf } from './days';

export interface AgendaDay<I extends CalendarItem = CalendarItem> {
  day: string;
  isToday: boolean;
  isWeekend: boolean;
  items: I[];
}

export interface AgendaMonth<I extends CalendarItem = CalendarItem> {
  /** "YYYY-MM" */
  month: string;
  days: AgendaDay<I>[];
}

export interface Agenda<I extends CalendarItem = CalendarItem> {
  overdue: { count: number; days: AgendaDay<I>[] };
  months: AgendaMonth<I>[];
}

function pushByDay<I extends CalendarItem>(days: AgendaDay<I>[], day: string, item: I, today: string): void {
  const last = days[days.length - 1];
  if (last !== undefined && last.day === day) {
    last.items.push(item);
    return;
  }
  days.push({ day, isToday: day === today, isWeekend: isWeekend(day), items: [item] });
}

/** Items in calendar order in, agenda sections out. An event that began before today and is
 * still going on is listed under today, where it is happening. */
export function buildAgenda<I extends CalendarItem>(items: readonly I[], today: string): Agenda<I> {
  const overdueDays: AgendaDay<I>[] = [];
  let overdueCount = 0;
  const upcoming: AgendaDay<I>[] = [];
  for (const item of items) {
    if (item.state === 'overdue') {
      overdueCount++;
      pushByDay(overdueDays, item.day, item, today);
    } else if (item.day >= today) {
      pushByDay(upcoming, item.day, item, today);
    } else if (item.state === 'today') {
      pushByDay(upcoming, today, item, today);
    }
  }
  const months: AgendaMonth<I>[] = [];
  for (const day of upcoming) {
    const month = monthOf(day.day);
    const last = months[months.length - 1];
    if (last !== undefined && last.month === month) last.days.push(day);
    else months.push({ month, days: [day] });
  }
  return { overdue: { count: overdueCount, days: overdueDays }, months };
}
