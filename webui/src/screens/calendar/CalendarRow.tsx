// One event in a calendar list: its checkbox (a deadline) or its tone, title, time, note and
// reminder, with the actions that open the note or move the event.
import { useEffect, useState } from 'react';
import { Link } from 'react-router';
import { STATE_TONE, type CalendarClock, type CalendarItem } from '../../calendar/items';
import { itemNoteText, itemTimeText, itemTitle } from '../../calendar/labels';
import { startDateFor, tomorrowTarget, weekLaterTarget } from '../../calendar/moves';
import { noteRole, type Note } from '../../data/records';
import { useSnapshot } from '../../data/useSnapshot';
import { useLanguage, useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { BellIcon, OpenIcon } from './icons';
import './calendar.css';

export function noteHref(noteId: string): string {
  return `/notes/${encodeURIComponent(noteId)}`;
}

export interface CalendarRowProps {
  item: CalendarItem<Note>;
  clock: CalendarClock;
  hasReminder: boolean;
  /** "time" in day lists, "date" where the day is not shown around the row. */
  when: 'time' | 'date';
  dateText: (event: CalendarItem['event']) => string;
  /** Whether the move actions are offered. */
  actions?: boolean;
}

export function CalendarRow({ item, clock, hasReminder, when, dateText, actions = true }: CalendarRowProps) {
  const t = useText();
  const language = useLanguage();
  const app = useApp();
  const snapshot = useSnapshot(app.store);
  const [busy, setBusy] = useState(false);
  // The box follows the click at once; the stored state takes over when the snapshot brings it.
  const [ticking, setTicking] = useState<boolean | null>(null);
  const { note, event, state } = item;
  const title = itemTitle(note, event, language);
  const noteText = itemNoteText(item, language);
  const role = noteRole(snapshot, app.user.id, note);
  const canChange = role !== null && role !== 'view';

  useEffect(() => setTicking(null), [event.done]);

  async function run(change: () => Promise<boolean>): Promise<boolean> {
    setBusy(true);
    try {
      return await change();
    } catch (error) {
      console.warn('[calendar] changing the event failed', error);
      app.toast(t('error.generic'));
      return false;
    } finally {
      setBusy(false);
    }
  }

  async function tick(done: boolean): Promise<void> {
    setTicking(done);
    if (!(await run(() => app.store.tickEventTask(note.id, event.id, done)))) setTicking(null);
  }

  const move = (targetDay: string) =>
    run(() => app.store.moveEventToDay(note.id, event.id, startDateFor(item, targetDay)));

  return (
    <li className={`cal-row tone-${STATE_TONE[state]} state-${state}`}>
      {event.task ? (
        <input
          type="checkbox"
          className="cal-check"
          checked={ticking ?? event.done}
          disabled={!canChange || busy}
          aria-label={t('calendar.done', { title })}
          onChange={(e) => void tick(e.target.checked)}
        />
      ) : (
        <span className="cal-dot" aria-hidden="true" />
      )}
      <div className="cal-row-main">
        <Link className="cal-row-title" to={noteHref(note.id)}>
          {title}
        </Link>
        <span className="cal-row-meta">
          <span className="cal-row-when">{when === 'time' ? itemTimeText(item, clock, language) : dateText(event)}</span>
          {noteText && <span className="cal-row-note">{noteText}</span>}
        </span>
      </div>
      {hasReminder && <BellIcon label={t('calendar.reminderSet')} />}
      <div className="cal-row-actions">
        <Link className="icon-button" to={noteHref(note.id)} aria-label={t('calendar.openNote')} title={t('calendar.openNote')}>
          <OpenIcon />
        </Link>
        {actions && canChange && (
          <>
            <button
              type="button"
              className="cal-move"
              disabled={busy}
              title={t('calendar.moveTomorrow')}
              onClick={() => void move(tomorrowTarget(clock.today))}
            >
              {t('calendar.moveTomorrow')}
            </button>
            <button
              type="button"
              className="cal-move"
              disabled={busy}
              title={t('calendar.moveWeek')}
              onClick={() => void move(weekLaterTarget(item, clock.today))}
            >
              {t('calendar.moveWeek')}
            </button>
          </>
        )}
      </div>
    </li>
  );
}
