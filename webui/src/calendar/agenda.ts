// The agenda view: overdue items by day, then everything from today on by day under month
// headings.
import type { CalendarItem } from './items';
import { isWeekend, monthOf } from './days';

export interface AgendaDay {
  day: string;
  isToday: boolean;
  isWeekend: boolean;
  items: CalendarItem[];
}

export interface AgendaMonth {
  /** "YYYY-MM" */
  month: string;
  days: AgendaDay[];
}

export interface Agenda {
  overdue: { count: number; days: AgendaDay[] };
  months: AgendaMonth[];
}

function pushByDay(days: AgendaDay[], day: string, item: CalendarItem, today: string): void {
  const last = days[days.length - 1];
  if (last !== undefined && last.day === day) {
    last.items.push(item);
    return;
  }
  days.push({ day, isToday: day === today, isWeekend: isWeekend(day), items: [item] });
}

/** Items in calendar order in, agenda sections out. An event that began before today and is
 * still going on is listed under today, where it is happening. */
export function buildAgenda(items: readonly CalendarItem[], today: string): Agenda {
  const overdueDays: AgendaDay[] = [];
  let overdueCount = 0;
  const upcoming: AgendaDay[] = [];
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
  const months: AgendaMonth[] = [];
  for (const day of upcoming) {
    const month = monthOf(day.day);
    const last = months[months.length - 1];
    if (last !== undefined && last.month === month) last.days.push(day);
    else months.push({ month, days: [day] });
  }
  return { overdue: { count: overdueCount, days: overdueDays }, months };
}
