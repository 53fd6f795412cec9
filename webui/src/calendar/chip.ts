// The date chip's own rules, apart from the editor: new ids, the changes its panel makes and
// the label assistive technology reads.
import { isValidWallClock } from '../data/events';
import type { Language } from '../i18n/language';
import { translate } from '../i18n/texts';
import type { EventState } from './items';
import { zoneNamed } from './zones';

export interface ChipAttrs {
  id: string | null;
  start: string | null;
  end: string | null;
  tz: string | null;
  repeat: string | null;
}

const ID_ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyz';
export const CHIP_ID_LENGTH = 8;
/** The time a whole-day chip gets when it is given a time. */
export const DEFAULT_TIME = '09:00';

function randomBytes(n: number): Uint8Array {
  return crypto.getRandomValues(new Uint8Array(n));
}

/** 8 random characters of 0 to 9 and a to z. */
export function newChipId(random: (n: number) => Uint8Array = randomBytes): string {
  let id = '';
  while (id.length < CHIP_ID_LENGTH) {
    for (const byte of random(CHIP_ID_LENGTH)) {
      // 252 is the largest multiple of 36 below 256: no character comes up more often.
      if (byte < 252 && id.length < CHIP_ID_LENGTH) id += ID_ALPHABET[byte % 36];
    }
  }
  return id;
}

export function newChip(today: string, id: string = newChipId()): ChipAttrs {
  return { id, start: today, end: null, tz: null, repeat: null };
}

export function chipDay(attrs: ChipAttrs): string | null {
  return isValidWallClock(attrs.start) ? attrs.start.slice(0, 10) : null;
}

/** "HH:MM" of a timed chip, null for a whole day. */
export function chipTime(attrs: ChipAttrs): string | null {
  return isValidWallClock(attrs.start) && attrs.start.length > 10 ? attrs.start.slice(11) : null;
}

/** Another day, the time kept; an end that would no longer come after the start is dropped. */
export function withDay(attrs: ChipAttrs, day: string): ChipAttrs {
  const time = chipTime(attrs);
  const start = time === null ? day : `${day}T${time}`;
  const end = attrs.end !== null && attrs.end > start ? attrs.end : null;
  return { ...attrs, start, end };
}

/** "All day" on: the day alone; off: the day at 09:00 in the device's zone. */
export function withAllDay(attrs: ChipAttrs, on: boolean, deviceZone: string, today: string): ChipAttrs {
  const day = chipDay(attrs) ?? today;
  if (on) return { ...attrs, start: day, end: null, tz: null };
  if (chipTime(attrs) !== null) return attrs;
  return { ...attrs, start: `${day}T${DEFAULT_TIME}`, end: null, tz: deviceZone };
}

const TIME = /^([01]\d|2[0-3]):[0-5]\d$/;

export function isTimeText(text: string): boolean {
  return TIME.test(text);
}

/** A new time "HH:MM" in the chip's own zone; null when the text is not a time. */
export function withTime(attrs: ChipAttrs, text: string, today: string): ChipAttrs | null {
  if (!isTimeText(text)) return null;
  const start = `${chipDay(attrs) ?? today}T${text}`;
  const end = attrs.end !== null && attrs.end > start ? attrs.end : null;
  return { ...attrs, start, end };
}

/** The zone to name ("Time in {zone}") when a timed chip's zone is not the device's. */
export function foreignZone(attrs: ChipAttrs, deviceZone: string): string | null {
  if (chipTime(attrs) === null || attrs.tz === null || attrs.tz === '') return null;
  const own = zoneNamed(attrs.tz)?.name ?? attrs.tz;
  const device = zoneNamed(deviceZone)?.name ?? deviceZone;
  return own === device ? null : attrs.tz;
}

const STATE_WORD = {
  overdue: 'calendar.chip.state.overdue',
  today: 'calendar.chip.state.today',
  soon: 'calendar.chip.state.soon',
  done: 'calendar.chip.state.done',
  past: 'calendar.chip.state.over',
} as const satisfies Partial<Record<EventState, string>>;

/** "Date: {date}, {state}, reminder set. Enter to change", the middle parts when present. */
export function chipLabel(
  dateText: string,
  state: EventState | null,
  hasReminder: boolean,
  language: Language,
): string {
  const parts = [translate(language, 'calendar.chip.label', { date: dateText })];
  const word = state === null || state === 'later' ? undefined : STATE_WORD[state];
  if (word !== undefined) parts.push(translate(language, word));
  if (hasReminder) parts.push(translate(language, 'calendar.chip.reminderSet'));
  return `${parts.join(', ')}. ${translate(language, 'calendar.chip.enterToChange')}`;
}

/** New ids for pasted chips whose id the note already has (or an earlier pasted chip took). */
export function freshPastedIds(
  pasted: readonly (string | null)[],
  existing: ReadonlySet<string>,
  newId: () => string = newChipId,
): (string | null)[] {
  const taken = new Set(existing);
  return pasted.map((id) => {
    if (id === null || id === '' || !taken.has(id)) {
      if (id) taken.add(id);
      return null;
    }
    let fresh = newId();
    while (taken.has(fresh)) fresh = newId();
    taken.add(fresh);
    return fresh;
  });
}
