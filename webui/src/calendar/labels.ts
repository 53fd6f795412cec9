// The texts the calendar shows for an item: its title, its time, its note and the urgency
// label of note lists. The date text of an event itself belongs to the note content model;
// it is passed in, bound to the moment and the language it is shown in.
import type { NoteEvent } from '../data/events';
import type { Language } from '../i18n/language';
import { translate } from '../i18n/texts';
import { timeAt } from './days';
import { shortDayText } from './dayTexts';
import type { CalendarClock, CalendarItem, CalendarNote, NoteUrgency } from './items';

export interface DateTextContext {
  now: number;
  /** The device's zone name. */
  zone: string;
  language: Language;
}

/** The relative date text of an event ("Today, 09:30", "Tomorrow – 7 Mar"). */
export type EventDateText = (
  event: Pick<NoteEvent, 'start' | 'end' | 'tz'>,
  context: DateTextContext,
) => string;

/** The event's own title, else its note's, else "Untitled". */
export function itemTitle(
  note: Pick<CalendarNote, 'title'>,
  event: Pick<NoteEvent, 'title'>,
  language: Language,
): string {
  return event.title || note.title || translate(language, 'note.untitled');
}

/** "in «{note}»" when the event has a title of its own, so the note is not named twice. */
export function itemNoteText(item: CalendarItem, language: Language): string | null {
  if (!item.event.title) return null;
  const note = item.note.title || translate(language, 'note.untitled');
  return translate(language, 'calendar.inNote', { note });
}

/** The time part of a row: "09:30", "09:30–10:00", "all day", "until 7 Mar". */
export function itemTimeText(item: CalendarItem, clock: CalendarClock, language: Language): string {
  if (item.allDay) {
    if (item.lastDay > item.day) {
      return translate(language, 'calendar.until', { day: shortDayText(item.lastDay, language, clock.today) });
    }
    return translate(language, 'calendar.allDay');
  }
  const time = timeAt(item.at, clock.zone);
  if (item.endAt === null) return time;
  if (item.lastDay === item.day) return `${time}–${timeAt(item.endAt, clock.zone)}`;
  return translate(language, 'calendar.timeUntil', {
    time,
    day: shortDayText(item.lastDay, language, clock.today),
  });
}

/** The urgency label of a note in the lists: "Overdue · {date}", "Overdue · {n}" or the date text. */
export function urgencyLabel(urgency: NoteUrgency, dateText: EventDateText, context: DateTextContext): string {
  const { item, overdue } = urgency;
  if (item.state === 'overdue' && overdue > 1) {
    return translate(context.language, 'calendar.overdueCount', { n: overdue });
  }
  const date = dateText(item.event, context);
  if (item.state === 'overdue') return translate(context.language, 'calendar.overdueOn', { date });
  return date;
}
