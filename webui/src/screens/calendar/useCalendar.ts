// The calendar as screens read it: the items of the current snapshot, recomputed on every
// snapshot and every minute, and computed once for all the screens that show them at a time.
import { useMemo, useSyncExternalStore } from 'react';
import { calendarClock, collectItems, type CalendarClock, type CalendarItem } from '../../calendar/items';
import { platformZoneName } from '../../calendar/zones';
import type { Note } from '../../data/records';
import { useSnapshot } from '../../data/useSnapshot';
import { useApp } from '../app/context';

const TICK_MS = 60_000;

// One minute ticker for every calendar view, running only while one is on screen.
let tick = 0;
let ticker: ReturnType<typeof setInterval> | undefined;
const tickListeners = new Set<() => void>();

function subscribeTick(listener: () => void): () => void {
  tickListeners.add(listener);
  ticker ??= setInterval(() => {
    tick++;
    for (const l of [...tickListeners]) l();
  }, TICK_MS);
  return () => {
    tickListeners.delete(listener);
    if (tickListeners.size === 0 && ticker !== undefined) {
      clearInterval(ticker);
      ticker = undefined;
    }
  };
}

const getTick = () => tick;

export interface CalendarView {
  clock: CalendarClock;
  items: CalendarItem<Note>[];
}

let last: { notes: readonly Note[]; tick: number; zone: string; view: CalendarView } | null = null;

function calendarOf(notes: readonly Note[], at: number): CalendarView {
  const zone = platformZoneName();
  if (last !== null && last.notes === notes && last.tick === at && last.zone === zone) return last.view;
  const clock = calendarClock(Date.now(), zone);
  const view = { clock, items: collectItems(notes, clock) };
  last = { notes, tick: at, zone, view };
  return view;
}

export function useCalendar(): CalendarView {
  const { store } = useApp();
  const { notes } = useSnapshot(store);
  const at = useSyncExternalStore(subscribeTick, getTick, getTick);
  return useMemo(() => calendarOf(notes, at), [notes, at]);
}

/** Keys of the events the user has a reminder on ("noteId\neventId"). */
export function useReminderKeys(): ReadonlySet<string> {
  const { store } = useApp();
  const { reminders } = useSnapshot(store);
  return useMemo(() => new Set(reminders.map((r) => reminderKey(r.noteId, r.eventId))), [reminders]);
}

export function reminderKey(noteId: string, eventId: string): string {
  return `${noteId}\n${eventId}`;
}
