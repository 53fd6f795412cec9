// What the calendar costs on every snapshot of a large account: its items and the reminder
// times, next to merely sorting the same events by start (the floor for any calendar).
// Run: npx vitest bench --run src/calendar
import { bench, describe } from 'vitest';
import type { NoteEvent } from '../data/events';
import type { Reminder } from '../data/records';
import { calendarClock, collectItems, type CalendarNote } from './items';
import { reminderTimes } from './reminderTimes';

const NOTES = 10_000;
const EVENTS = 20_000;
const REMINDERS = 2_000;
const ZONE = 'Europe/Berlin';
const NOW = Date.parse('2026-03-10T09:00:00Z');
const OTHER_ZONES = [null, null, null, 'America/New_York', 'Asia/Tokyo', 'Europe/Berlin', 'Australia/Sydney'];

const pad = (n: number) => String(n).padStart(2, '0');

function fixture(): { notes: CalendarNote[]; reminders: Reminder[] } {
  const notes: CalendarNote[] = Array.from({ length: NOTES }, (_, i) => ({
    id: `note-${i}`,
    title: `Note ${i}`,
    trashedAt: i % 50 === 0 ? '2026-01-01T00:00:00.000Z' : null,
    isTemplate: i % 200 === 1,
    events: [],
  }));
  for (let i = 0; i < EVENTS; i++) {
    // Two years of dates around now, a third of them whole days.
    const day = new Date(Date.UTC(2025, 2, 1) + ((i * 7919) % 730) * 86_400_000).toISOString().slice(0, 10);
    const timed = i % 3 !== 0;
    const event: NoteEvent = {
      id: `e${i}`,
      start: timed ? `${day}T${pad((i * 13) % 24)}:${pad((i * 17) % 60)}` : day,
      end: i % 5 === 0 ? (timed ? `${day}T23:59` : null) : null,
      tz: timed ? (OTHER_ZONES[i % OTHER_ZONES.length] ?? null) : null,
      repeat: null,
      title: i % 4 === 0 ? '' : `Event ${i % 97}`,
      task: i % 2 === 0,
      done: i % 6 === 0,
    };
    notes[(i * 31) % NOTES]!.events.push(event);
  }
  const withEvents = notes.filter((n) => n.events.length > 0);
  const reminders: Reminder[] = Array.from({ length: REMINDERS }, (_, i) => {
    const n = withEvents[(i * 37) % withEvents.length]!;
    return {
      id: `r${i}`,
      noteId: n.id,
      eventId: n.events[i % n.events.length]!.id,
      offsetMin: [0, 15, 60, 1440][i % 4]!,
      ackedUntil: i % 3 === 0 ? '2026-03-09T00:00:00.000Z' : null,
    };
  });
  return { notes, reminders };
}

const { notes, reminders } = fixture();
const OPTIONS = { time: 3000, warmupTime: 500 };
let sink: unknown;

function calendar(): void {
  const clock = calendarClock(NOW, ZONE);
  sink = [collectItems(notes, clock), reminderTimes(reminders, notes, 9, clock)];
}

function baseline(): void {
  const all: NoteEvent[] = [];
  for (const note of notes) for (const event of note.events) all.push(event);
  sink = all.sort((a, b) => (a.start < b.start ? -1 : a.start > b.start ? 1 : 0));
}

// The first snapshot also fills the zones' offset caches.
const coldStart = performance.now();
calendar();
console.log(`first snapshot (empty zone caches): ${(performance.now() - coldStart).toFixed(1)} ms`);

// Rounds alternate so that both sides meet the same load of a shared machine; medians.
function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}
const ROUNDS = 41;
const times = { calendar: [] as number[], baseline: [] as number[] };
for (let round = 0; round < ROUNDS; round++) {
  for (const [name, run] of [['calendar', calendar], ['baseline', baseline]] as const) {
    const start = performance.now();
    run();
    times[name].push(performance.now() - start);
  }
}
const [c, b] = [median(times.calendar), median(times.baseline)];
console.log(
  `median of ${ROUNDS} alternating rounds: calendar ${c.toFixed(1)} ms, ` +
    `baseline ${b.toFixed(1)} ms, ratio ${(c / b).toFixed(2)}`,
);

describe(`calendar per snapshot: ${NOTES} notes, ${EVENTS} events, ${REMINDERS} reminders`, () => {
  bench('calendar items and reminder times', calendar, OPTIONS);
  bench('baseline: the same events sorted by start alone', baseline, OPTIONS);
});

export { sink };
