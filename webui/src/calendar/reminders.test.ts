import { describe, expect, it, vi } from 'vitest';
import type { NoteEvent } from '../data/events';
import type { Reminder } from '../data/records';
import type { CalendarNote } from './items';
import { createReminderScheduler, type ReminderAck, type ReminderToast } from './reminderScheduler';
import { reminderHour, reminderTimes } from './reminderTimes';
import { clockAt, event, note, reminder, ZONE } from './testing';

const MIN = 60_000;
// 10:00 in Berlin on Tuesday 10 March 2026.
const TUESDAY_10 = '2026-03-10T09:00:00Z';

describe('reminder times', () => {
  const notes = [
    note('a', [
      event('2026-03-10', { id: 'today' }),
      event('2026-03-12', { id: 'thursday' }),
      event('2026-03-10T23:30', { id: 'ny', tz: 'America/New_York' }),
      event('2026-03-01', { id: 'old' }),
      event('2026-03-11', { id: 'ticked', task: true, done: true }),
      event('2026-03-11', { id: 'open', task: true }),
    ]),
    note('gone', [event('2026-03-11', { id: 'x' })], { trashedAt: '2026-03-09T00:00:00.000Z' }),
  ];

  it.each<[string, Reminder, string | null]>([
    ['a whole day at the reminder hour', reminder('a', 'today', 0), '2026-03-10T08:00:00.000Z'],
    ['the day before a whole day', reminder('a', 'thursday', 1440), '2026-03-11T08:00:00.000Z'],
    ['a timed event in its own zone', reminder('a', 'ny', 60), '2026-03-11T02:30:00.000Z'],
    ['an open deadline', reminder('a', 'open', 15), '2026-03-11T07:45:00.000Z'],
    ['a ticked deadline never', reminder('a', 'ticked', 0), null],
    ['more than 7 days ago', reminder('a', 'old', 0), null],
    ['a trashed note', reminder('gone', 'x', 0), null],
    ['a missing note', reminder('nowhere', 'x', 0), null],
    ['a missing event', reminder('a', 'nothing', 0), null],
    ['acknowledged up to that time', reminder('a', 'thursday', 0, { ackedUntil: '2026-03-12T08:00:00.000Z' }), null],
    ['acknowledged up to an earlier time', reminder('a', 'thursday', 0, { ackedUntil: '2026-03-12T07:59:00.000Z' }), '2026-03-12T08:00:00.000Z'],
    ['an offset that is not a number', reminder('a', 'thursday', Number.NaN), null],
  ])('%s', (_, r, expected) => {
    const times = reminderTimes([r], notes, 9, clockAt(TUESDAY_10));
    expect(times.map((t) => new Date(t.at).toISOString())).toEqual(expected === null ? [] : [expected]);
  });

  it('sorts by time and follows the reminder hour', () => {
    const rs = [reminder('a', 'thursday', 0), reminder('a', 'today', 0), reminder('a', 'ny', 0)];
    const times = reminderTimes(rs, notes, 7, clockAt(TUESDAY_10));
    expect(times.map((t) => t.event.id)).toEqual(['today', 'ny', 'thursday']);
    expect(new Date(times[0]!.at).toISOString()).toBe('2026-03-10T06:00:00.000Z');
  });

  it.each([
    [7, 7],
    [0, 0],
    [24, 9],
    [6.5, 9],
    ['7', 9],
    [undefined, 9],
  ])('reminder hour %j reads as %d', (value, hour) => {
    expect(reminderHour(value === undefined ? {} : { reminderHour: value })).toBe(hour);
  });
});

// --- the scheduler -----------------------------------------------------------------------

function harness(startIso: string) {
  let now = Date.parse(startIso);
  let nextHandle = 1;
  const timers = new Map<number, { at: number; run: () => void }>();
  const notified: [string, string][] = [];
  const acks: ReminderAck[][] = [];
  const toasts: ReminderToast[] = [];
  const delays: number[] = [];
  let failAck = false;
  const scheduler = createReminderScheduler({
    timers: {
      now: () => now,
      setTimeout(run, ms) {
        delays.push(ms);
        timers.set(nextHandle, { at: now + ms, run });
        return nextHandle++;
      },
      clearTimeout(handle) {
        timers.delete(handle as number);
      },
    },
    zone: () => ZONE,
    language: () => 'en',
    dateText: (e) => `D:${e.start}`,
    sink: {
      notify: (title, body) => notified.push([title, body]),
      ack: async (list) => {
        acks.push([...list]);
        if (failAck) throw new Error('database closed');
      },
      toast: (t) => toasts.push(t),
    },
  });
  return {
    scheduler,
    notified,
    acks,
    toasts,
    delays,
    timers,
    failAcks() {
      failAck = true;
    },
    /** Moves the clock on, running every timer that comes due on the way. */
    advance(ms: number) {
      const until = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.at <= until).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].run();
      }
      now = until;
    },
    update(notes: CalendarNote[], reminders: Reminder[]) {
      scheduler.update({ notes, reminders, preferences: {} });
    },
  };
}

describe('reminder scheduler', () => {
  const at10 = (rest: Partial<NoteEvent> = {}) => event('2026-03-10T10:00', { id: 'e', ...rest });

  it.each<[string, string, string[], string | null]>([
    ['90 s late: notified', '2026-03-10T09:01:30Z', ['Note n'], 'Note n — D:2026-03-10T10:00'],
    ['3 min late: only missed', '2026-03-10T09:03:00Z', [], 'Missed reminder'],
    ['8 days late: ignored', '2026-03-18T09:00:00Z', [], null],
  ])('%s', (_, now, titles, toast) => {
    const h = harness(now);
    h.update([note('n', [at10()])], [reminder('n', 'e', 0)]);
    expect(h.notified.map(([title]) => title)).toEqual(titles);
    expect(h.toasts.map((t) => t.text)).toEqual(toast === null ? [] : [toast]);
    expect(h.acks.flat()).toHaveLength(toast === null ? 0 : 1);
  });

  it('fires reminders due together at once, acknowledged in one call, the toast naming the first', () => {
    const h = harness('2026-03-10T09:00:30Z');
    const notes = [
      note('n', [at10({ id: 'a', title: 'Pay rent' }), at10({ id: 'b', title: 'Call mum' })]),
      note('untitled', [at10({ id: 'c' })], { title: '' }),
    ];
    h.update(notes, [reminder('n', 'a', 0), reminder('n', 'b', 0), reminder('untitled', 'c', 0)]);
    expect(h.notified).toEqual([
      ['Pay rent', 'D:2026-03-10T10:00 · in «Note n»'],
      ['Call mum', 'D:2026-03-10T10:00 · in «Note n»'],
      ['Untitled', 'D:2026-03-10T10:00'],
    ]);
    expect(h.acks).toEqual([
      [
        { id: 'r-n-a-0', until: '2026-03-10T09:00:00.000Z' },
        { id: 'r-n-b-0', until: '2026-03-10T09:00:00.000Z' },
        { id: 'r-untitled-c-0', until: '2026-03-10T09:00:00.000Z' },
      ],
    ]);
    expect(h.toasts).toEqual([
      { text: 'Pay rent — D:2026-03-10T10:00', actionLabel: 'Open', target: { kind: 'note', noteId: 'n' } },
    ]);
  });

  it('counts several missed ones and leads to the calendar', () => {
    const h = harness('2026-03-10T12:00:00Z');
    h.update([note('n', [at10({ id: 'a' }), at10({ id: 'b' })])], [reminder('n', 'a', 0), reminder('n', 'b', 0)]);
    expect(h.notified).toEqual([]);
    expect(h.toasts).toEqual([{ text: '2 missed reminders', actionLabel: 'Open', target: { kind: 'calendar' } }]);
  });

  it('notifies once for two rows of the same event', () => {
    const h = harness('2026-03-10T09:00:10Z');
    h.update([note('n', [at10()])], [reminder('n', 'e', 0, { id: 'one' }), reminder('n', 'e', 0, { id: 'two' })]);
    expect(h.notified).toHaveLength(1);
    expect(h.acks[0]!.map((a) => a.id)).toEqual(['one', 'two']);
  });

  it('never reminds of a deadline in a ticked item', () => {
    const h = harness('2026-03-10T09:00:10Z');
    h.update([note('n', [at10({ task: true, done: true })])], [reminder('n', 'e', 0)]);
    expect([h.notified, h.acks, h.toasts, h.delays]).toEqual([[], [], [], []]);
  });

  it('waits with one timer of at most 30 minutes and fires on time', () => {
    const h = harness('2026-03-10T07:00:00Z');
    h.update([note('n', [at10()])], [reminder('n', 'e', 15)]);
    // Due at 08:45Z: 1 h 45 min away.
    expect(h.delays).toEqual([30 * MIN + 50]);
    h.update([note('n', [at10()])], [reminder('n', 'e', 15)]);
    expect(h.timers.size).toBe(1);
    h.advance(100 * MIN);
    expect(h.notified).toEqual([]);
    expect([...h.timers.values()].map((t) => new Date(t.at).toISOString())).toEqual(['2026-03-10T08:45:00.050Z']);
    h.advance(5 * MIN + 50);
    expect(h.notified).toEqual([['Note n', 'D:2026-03-10T10:00']]);
    expect(h.timers.size).toBe(0);
  });

  it('does not fire a reminder twice in a page, even when acknowledging fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const h = harness('2026-03-10T09:00:10Z');
    h.failAcks();
    const notes = [note('n', [at10()])];
    h.update(notes, [reminder('n', 'e', 0)]);
    h.update(notes, [reminder('n', 'e', 0)]);
    h.advance(10 * MIN);
    expect(h.notified).toHaveLength(1);
    expect(h.acks).toHaveLength(1);
    await Promise.resolve();
    expect(warn).toHaveBeenCalledOnce();
    warn.mockRestore();
  });

  it('fires again when the event moves to a new time', () => {
    const h = harness('2026-03-10T09:00:10Z');
    h.update([note('n', [at10()])], [reminder('n', 'e', 0)]);
    h.update([note('n', [event('2026-03-10T10:30', { id: 'e' })])], [reminder('n', 'e', 0)]);
    h.advance(30 * MIN);
    expect(h.notified.map(([, body]) => body)).toEqual(['D:2026-03-10T10:00', 'D:2026-03-10T10:30']);
  });

  it('stops its timer', () => {
    const h = harness('2026-03-10T07:00:00Z');
    h.update([note('n', [at10()])], [reminder('n', 'e', 0)]);
    h.scheduler.stop();
    h.advance(5 * 60 * MIN);
    expect([h.timers.size, h.notified.length]).toEqual([0, 0]);
  });
});
