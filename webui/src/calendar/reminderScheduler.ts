// The reminder scheduler of a signed-in page. It looks at the reminders on every snapshot and
// when its one timer fires; whatever has come due goes off together: acknowledged in the
// database at once (so other devices and later starts stay quiet), shown as a desktop
// notification when it is on time, counted as missed when it is not, and summed up in a toast.
import type { Preferences, Reminder } from '../data/records';
import type { Language } from '../i18n/language';
import { translate } from '../i18n/texts';
import { calendarClock, type CalendarNote } from './items';
import { itemTitle, type EventDateText } from './labels';
import { reminderHour, reminderTimes, type ReminderTime } from './reminderTimes';
import { MINUTE_MS } from './zones';

/** A reminder this late still gets a notification; a later one only counts as missed. */
export const NOTIFY_LATENESS_MS = 2 * MINUTE_MS;
/** The timer never waits longer than this, so a changed clock or zone is noticed. */
export const MAX_WAIT_MS = 30 * MINUTE_MS;
/** Fire a little after the due time rather than a little before it. */
export const TIMER_SLACK_MS = 50;

export interface ReminderTimers {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface ReminderAck {
  id: string;
  /** ISO time up to which the reminder has been shown. */
  until: string;
}

export type ReminderToastTarget = { kind: 'calendar' } | { kind: 'note'; noteId: string };

export interface ReminderToast {
  text: string;
  actionLabel: string;
  target: ReminderToastTarget;
}

/** Where going-off reminders are delivered. None of these may throw back at the scheduler. */
export interface ReminderSink {
  notify(title: string, body: string): void;
  ack(acks: readonly ReminderAck[]): Promise<void>;
  toast(toast: ReminderToast): void;
}

export interface ReminderSchedulerOptions {
  timers: ReminderTimers;
  /** The device's zone name, read at every look. */
  zone(): string;
  language(): Language;
  dateText: EventDateText;
  sink: ReminderSink;
}

/** What the scheduler reads of a snapshot. */
export interface ReminderSource {
  notes: readonly CalendarNote[];
  reminders: readonly Reminder[];
  preferences: Preferences;
}

export interface ReminderScheduler {
  update(source: ReminderSource): void;
  stop(): void;
}

export function createReminderScheduler(options: ReminderSchedulerOptions): ReminderScheduler {
  const { timers, sink } = options;
  const fired = new Set<string>();
  let source: ReminderSource | null = null;
  let timer: unknown = null;
  let stopped = false;

  function look(): void {
    if (timer !== null) {
      timers.clearTimeout(timer);
      timer = null;
    }
    if (stopped || source === null) return;
    const now = timers.now();
    const clock = calendarClock(now, options.zone());
    const pending = reminderTimes(
      source.reminders,
      source.notes,
      reminderHour(source.preferences),
      clock,
    ).filter((r) => !fired.has(r.key));
    const dueCount = pending.findIndex((r) => r.at > now);
    const due = dueCount === -1 ? pending : pending.slice(0, dueCount);
    if (due.length > 0) goOff(due, now);
    const next = dueCount === -1 ? undefined : pending[dueCount];
    if (next !== undefined) {
      timer = timers.setTimeout(look, Math.min(next.at - now, MAX_WAIT_MS) + TIMER_SLACK_MS);
    }
  }

  function goOff(due: readonly ReminderTime[], now: number): void {
    for (const r of due) fired.add(r.key);
    sink
      .ack(due.map((r) => ({ id: r.reminder.id, until: new Date(r.at).toISOString() })))
      .catch((error: unknown) => console.warn('[reminders] acknowledging failed', error));

    const language = options.language();
    const context = { now, zone: options.zone(), language };
    // Two rows for one event (set on two devices before they synced) are one reminder to the user.
    const shown = new Set<string>();
    let first: { title: string; date: string; noteId: string } | null = null;
    let missed = 0;
    for (const r of due) {
      const once = `${r.note.id}\n${r.event.id}\n${r.at}`;
      if (shown.has(once)) continue;
      shown.add(once);
      if (now - r.at >= NOTIFY_LATENESS_MS) {
        missed++;
        continue;
      }
      const title = itemTitle(r.note, r.event, language);
      const date = options.dateText(r.event, context);
      const body =
        r.event.title && r.note.title
          ? `${date} · ${translate(language, 'calendar.inNote', { note: r.note.title })}`
          : date;
      sink.notify(title, body);
      first ??= { title, date, noteId: r.note.id };
    }

    const actionLabel = translate(language, 'reminder.open');
    if (missed > 0) {
      sink.toast({
        text:
          missed === 1
            ? translate(language, 'reminder.missedOne')
            : translate(language, 'reminder.missedMany', { n: missed }),
        actionLabel,
        target: { kind: 'calendar' },
      });
    } else if (first !== null) {
      sink.toast({
        text: translate(language, 'reminder.toast', { title: first.title, date: first.date }),
        actionLabel,
        target: { kind: 'note', noteId: first.noteId },
      });
    }
  }

  return {
    update(next) {
      source = next;
      look();
    },
    stop() {
      stopped = true;
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
    },
  };
}
