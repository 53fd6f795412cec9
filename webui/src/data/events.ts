// Dated events as stored in a note's `events` column (a JSON array written by the device
// that edited the note). Reading is forgiving: anything unusable simply yields no event.

export interface NoteEvent {
  id: string;
  /** Local wall-clock value: YYYY-MM-DD (whole day) or YYYY-MM-DDTHH:MM. */
  start: string;
  end: string | null;
  tz: string | null;
  repeat: string | null;
  title: string;
  task: boolean;
  done: boolean;
}

const WALL_CLOCK = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}))?$/;

export function isValidWallClock(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  const m = WALL_CLOCK.exec(value);
  if (!m) return false;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (month < 1 || month > 12 || day < 1) return false;
  // Day 0 of the next month is the last day of this one (UTC avoids DST gaps).
  if (day > new Date(Date.UTC(year, month, 0)).getUTCDate()) return false;
  if (m[4] !== undefined && (Number(m[4]) > 23 || Number(m[5]) > 59)) return false;
  return true;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function parseEvents(text: unknown): NoteEvent[] {
  // Most notes have no events; skip the parser for them (every rebuild reads every note).
  if (typeof text !== 'string' || text === '' || text === '[]') return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const events: NoteEvent[] = [];
  for (const item of parsed) {
    if (!isObject(item) || typeof item.id !== 'string' || !isValidWallClock(item.start)) continue;
    events.push({
      id: item.id,
      start: item.start,
      end: isValidWallClock(item.end) ? item.end : null,
      tz: typeof item.tz === 'string' ? item.tz : null,
      repeat: typeof item.repeat === 'string' ? item.repeat : null,
      title: typeof item.title === 'string' ? item.title : '',
      task: item.task === true,
      done: item.done === true,
    });
  }
  return events;
}
