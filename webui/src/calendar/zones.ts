// Wall-clock values in named time zones. Intl is the page's only source of zone rules and one
// lookup costs microseconds, while the calendar converts every event on every snapshot; so each
// zone caches its offsets per UTC day and finds the exact instant of a change only on the few
// days a year that have one.

export const MINUTE_MS = 60_000;
export const DAY_MS = 86_400_000;

/** Milliseconds of a UTC date and time; years 0 to 99 are taken as they are, not as 19xx. */
export function utcMs(year: number, month: number, day: number, hour = 0, minute = 0, second = 0): number {
  const ms = Date.UTC(year, month - 1, day, hour, minute, second);
  if (year >= 0 && year < 100) return new Date(ms).setUTCFullYear(year);
  return ms;
}

interface DayOffsets {
  before: number;
  after: number;
  /** First instant with `after`; Infinity when the day has one offset throughout. */
  switchAt: number;
}

// Enough for decades of days in a few zones; a map that grows past it starts again.
const DAY_CACHE_LIMIT = 50_000;

export class Zone {
  private readonly days = new Map<number, DayOffsets>();
  private readonly wallDays = new Map<number, number>();

  private constructor(
    readonly name: string,
    private readonly format: Intl.DateTimeFormat | null,
  ) {}

  static utc(): Zone {
    return new Zone('UTC', null);
  }

  /** The zone of an IANA name, or null when the platform does not know it. */
  static named(name: string): Zone | null {
    let format: Intl.DateTimeFormat;
    try {
      format = new Intl.DateTimeFormat('en-US', {
        timeZone: name,
        hourCycle: 'h23',
        era: 'short',
        year: 'numeric',
        month: 'numeric',
        day: 'numeric',
        hour: 'numeric',
        minute: 'numeric',
        second: 'numeric',
      });
    } catch {
      return null;
    }
    return new Zone(format.resolvedOptions().timeZone, format);
  }

  /** Offset from UTC in milliseconds at an instant. */
  offsetAt(ms: number): number {
    if (this.format === null) return 0;
    const index = Math.floor(ms / DAY_MS);
    let day = this.days.get(index);
    if (day === undefined) {
      if (this.days.size >= DAY_CACHE_LIMIT) this.days.clear();
      day = this.measureDay(index);
      this.days.set(index, day);
    }
    return ms < day.switchAt ? day.before : day.after;
  }

  /** The instant of a wall-clock time given as milliseconds read as UTC. A time skipped by a
   * change of offset moves forward by the change; a repeated one takes its first instant. */
  toInstant(wall: number): number {
    if (this.format === null) return wall;
    const index = Math.floor(wall / DAY_MS);
    let offset = this.wallDays.get(index);
    if (offset === undefined) {
      if (this.wallDays.size >= DAY_CACHE_LIMIT) this.wallDays.clear();
      offset = this.wallDayOffset(index);
      this.wallDays.set(index, offset);
    }
    return Number.isNaN(offset) ? this.resolve(wall) : wall - offset;
  }

  /** The one offset of every wall-clock time of a day, or NaN when the day has a change. */
  private wallDayOffset(index: number): number {
    // A wall day's instants lie within the UTC days before, of and after it.
    const offset = this.offsetAt(index * DAY_MS);
    for (let i = index - 1; i <= index + 1; i++) {
      this.offsetAt(i * DAY_MS);
      const day = this.days.get(i)!;
      if (day.switchAt !== Number.POSITIVE_INFINITY || day.before !== offset) return Number.NaN;
    }
    return offset;
  }

  private resolve(wall: number): number {
    const early = this.offsetAt(wall - DAY_MS);
    const late = this.offsetAt(wall + DAY_MS);
    const first = wall - early;
    const second = wall - late;
    const firstFits = this.offsetAt(first) === early;
    const secondFits = this.offsetAt(second) === late;
    if (firstFits && secondFits) return Math.min(first, second);
    if (secondFits) return second;
    // Fits neither (a skipped time) or only the first.
    return first;
  }

  /** The wall clock at an instant, as milliseconds read as UTC. */
  toWall(ms: number): number {
    return ms + this.offsetAt(ms);
  }

  private measureDay(index: number): DayOffsets {
    const start = index * DAY_MS;
    const end = start + DAY_MS;
    // Each midnight is the end of one day and the start of the next: measure it once.
    const before = this.days.get(index - 1)?.after ?? this.measure(start);
    const after = this.days.get(index + 1)?.before ?? this.measure(end);
    if (before === after) return { before, after, switchAt: Number.POSITIVE_INFINITY };
    // Zone changes fall on whole seconds.
    let lo = start;
    let hi = end;
    while (hi - lo > 1000) {
      const mid = lo + Math.floor((hi - lo) / 2000) * 1000;
      if (this.measure(mid) === before) lo = mid;
      else hi = mid;
    }
    return { before, after, switchAt: hi };
  }

  private measure(ms: number): number {
    const fields: Record<string, string> = {};
    for (const part of this.format!.formatToParts(ms)) fields[part.type] = part.value;
    let year = Number(fields.year);
    if (fields.era === 'BC' || fields.era === 'B') year = 1 - year;
    const wall = utcMs(
      year,
      Number(fields.month),
      Number(fields.day),
      Number(fields.hour),
      Number(fields.minute),
      Number(fields.second),
    );
    const offset = wall - (ms - (((ms % 1000) + 1000) % 1000));
    return Number.isFinite(offset) ? offset : 0;
  }
}

const ZONE_CACHE_LIMIT = 1000;
const zones = new Map<string, Zone | null>([
  ['UTC', Zone.utc()],
  ['Etc/UTC', Zone.utc()],
]);

/** A zone by name, cached; null for a name the platform does not know. */
export function zoneNamed(name: string): Zone | null {
  const known = zones.get(name);
  if (known !== undefined) return known;
  const zone = Zone.named(name);
  // Event records carry any text as a zone name; unknown names must not grow the cache forever.
  if (zones.size < ZONE_CACHE_LIMIT) zones.set(name, zone);
  return zone;
}

/** The device's zone by name; an unknown name counts as UTC. */
export function deviceZone(name: string): Zone {
  return zoneNamed(name) ?? zones.get('UTC')!;
}

/** The zone of an event: its own when named and known, else the device's. */
export function eventZone(tz: string | null, device: Zone): Zone {
  if (tz === null || tz === '') return device;
  return zoneNamed(tz) ?? device;
}

let lastZone: { name: string; at: number } | null = null;

/** The platform's own time-zone name. Read again at most once a second: a list's rows ask for
 *  it, and making a date format to learn it costs a good part of a millisecond. */
export function platformZoneName(): string {
  const now = Date.now();
  if (lastZone && now - lastZone.at < 1000 && now >= lastZone.at) return lastZone.name;
  let name: string;
  try {
    name = new Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    name = 'UTC';
  }
  lastZone = { name, at: now };
  return name;
}
