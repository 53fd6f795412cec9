// The month view: the weeks of a month as rows of seven days, each with its items.
import type { Language } from '../i18n/language';
import { addDays, isWeekend, monthOf, weekday } from './days';
import { STATE_TONE, type CalendarItem, type Tone } from './items';

/** Items a day cell shows on a wide screen before "+{n}". */
export const CELL_ITEMS = 3;

/** 0 = Sunday, 1 = Monday: the first column of the grid in the interface language. */
export function firstWeekday(language: Language): number {
  return language === 'en' ? 0 : 1;
}

export interface MonthCell<I extends CalendarItem = CalendarItem> {
  day: string;
  inMonth: boolean;
  isToday: boolean;
  isWeekend: boolean;
  items: readonly I[];
  /** The items shown in the cell on a wide screen. */
  shown: readonly I[];
  /** How many items the cell does not show ("+{n}"). */
  more: number;
  /** One dot per tone present, most urgent first (narrow screens). */
  tones: readonly Tone[];
}

const TONE_ORDER: readonly Tone[] = ['danger', 'warning', 'info', 'neutral'];

export function itemsByDay<I extends CalendarItem>(items: readonly I[]): Map<string, I[]> {
  const byDay = new Map<string, I[]>();
  for (const item of items) {
    const list = byDay.get(item.day);
    if (list) list.push(item);
    else byDay.set(item.day, [item]);
  }
  return byDay;
}

function cell<I extends CalendarItem>(day: string, month: string, today: string, items: readonly I[]): MonthCell<I> {
  const present = new Set(items.map((i) => STATE_TONE[i.state]));
  return {
    day,
    inMonth: monthOf(day) === month,
    isToday: day === today,
    isWeekend: isWeekend(day),
    items,
    shown: items.slice(0, CELL_ITEMS),
    more: Math.max(0, items.length - CELL_ITEMS),
    tones: TONE_ORDER.filter((t) => present.has(t)),
  };
}

/** Whole weeks covering the month "YYYY-MM", starting on `first` (0 Sunday … 6 Saturday). */
export function monthGrid<I extends CalendarItem>(
  month: string,
  first: number,
  today: string,
  byDay: ReadonlyMap<string, readonly I[]>,
): MonthCell<I>[][] {
  const firstDay = `${month}-01`;
  let day = addDays(firstDay, -((weekday(firstDay) - first + 7) % 7));
  const weeks: MonthCell<I>[][] = [];
  do {
    const week: MonthCell<I>[] = [];
    for (let i = 0; i < 7; i++) {
      week.push(cell(day, month, today, byDay.get(day) ?? []));
      day = addDays(day, 1);
    }
    weeks.push(week);
  } while (monthOf(day) === month);
  return weeks;
}
