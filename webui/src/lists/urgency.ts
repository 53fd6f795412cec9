// The most urgent dated event of a note, for its row in the lists, by the calendar's rules
// (event states, the urgency order, "Overdue · …" labels).
import { relativeDateText } from '../calendar/dateText';
import { calendarClock, collectItems, STATE_TONE, urgencyByNote, type Tone } from '../calendar/items';
import { urgencyLabel } from '../calendar/labels';
import { platformZoneName } from '../calendar/zones';
import type { Note } from '../data/records';
import type { Language } from '../i18n/language';

export interface UrgencyMark {
  readonly label: string;
  readonly tone: Tone;
}

export function urgencyMark(note: Note, now: Date, language: Language, zone?: string): UrgencyMark | null {
  if (note.events.length === 0) return null;
  zone ??= platformZoneName();
  const clock = calendarClock(now.getTime(), zone);
  const urgency = urgencyByNote(collectItems([note], clock)).get(note.id);
  if (!urgency) return null;
  return {
    label: urgencyLabel(urgency, relativeDateText, { now: clock.now, zone, language }),
    tone: STATE_TONE[urgency.item.state],
  };
}
