// What the editor's date chips ask of the calendar: their accessible label (date, state and
// reminder) and the attributes of a new chip.
import type { NoteEvent } from '../data/events';
import { isValidWallClock } from '../data/events';
import type { Reminder } from '../data/records';
import type { Language } from '../i18n/language';
import { chipLabel, newChip, type ChipAttrs } from './chip';
import { relativeDateText } from './dateText';
import { calendarClock, makeItem, type EventState } from './items';

export interface ChipContext {
  noteId: string;
  reminders: readonly Reminder[];
  language: Language;
  now: number;
  zone: string;
}

/** Chip ids become event ids cut to this length (the derived events' rule). */
const EVENT_ID_LENGTH = 60;

export function chipEventId(attrs: Pick<ChipAttrs, 'id'>): string | null {
  return attrs.id ? attrs.id.slice(0, EVENT_ID_LENGTH) : null;
}

export function chipState(attrs: ChipAttrs, task: { checked: boolean } | null, now: number, zone: string): EventState | null {
  if (!isValidWallClock(attrs.start)) return null;
  const event: NoteEvent = {
    id: attrs.id ?? '',
    start: attrs.start,
    end: isValidWallClock(attrs.end) ? attrs.end : null,
    tz: attrs.tz,
    repeat: attrs.repeat,
    title: '',
    task: task !== null,
    done: task?.checked === true,
  };
  const note = { id: '', title: '', trashedAt: null, isTemplate: false, events: [] };
  return makeItem(note, event, calendarClock(now, zone)).state;
}

export function chipLabelFor(attrs: ChipAttrs, task: { checked: boolean } | null, context: ChipContext): string {
  const date = isValidWallClock(attrs.start) ? relativeDateText({ start: attrs.start, end: attrs.end, tz: attrs.tz }, context) : '—';
  const eventId = chipEventId(attrs);
  const hasReminder =
    eventId !== null && context.reminders.some((r) => r.noteId === context.noteId && r.eventId === eventId);
  return chipLabel(date, chipState(attrs, task, context.now, context.zone), hasReminder, context.language);
}

export { newChip };
