// The calendar page: every dated event of the notes as an agenda or a month.
import { useEffect, useRef, useState } from 'react';
import { useSnapshot } from '../../data/useSnapshot';
import { useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { AgendaView } from './AgendaView';
import { MonthView } from './MonthView';
import { useCalendar, useReminderKeys } from './useCalendar';
import { useDateText } from './useDateText';
import './calendar.css';

type View = 'agenda' | 'month';

function viewOf(value: unknown): View {
  return value === 'month' ? 'month' : 'agenda';
}

export function CalendarPage() {
  const t = useText();
  const { store, toast } = useApp();
  const { preferences } = useSnapshot(store);
  const { items, clock } = useCalendar();
  const reminders = useReminderKeys();
  const dateText = useDateText(clock.now);
  const stored = viewOf(preferences.calendarView);
  // Shown at once; the preference follows, and a change from another device wins. While a
  // choice of ours is being stored, the older values the snapshot still brings are not shown.
  const [view, setView] = useState<View>(stored);
  const requested = useRef<View | null>(null);
  useEffect(() => {
    if (requested.current !== null && requested.current !== stored) return;
    requested.current = null;
    setView(stored);
  }, [stored]);

  function choose(next: View): void {
    if (next === view) return;
    setView(next);
    requested.current = next;
    store.setPreference('calendarView', next).catch((error: unknown) => {
      requested.current = null;
      console.warn('[calendar] storing the view failed', error);
      toast(t('error.generic'));
    });
  }

  return (
    <div className="calendar-page">
      <header className="calendar-head">
        <h1>{t('calendar.title')}</h1>
        <div className="segmented" role="group" aria-label={t('calendar.view')}>
          {(['agenda', 'month'] as const).map((v) => (
            <button key={v} type="button" aria-pressed={view === v} onClick={() => choose(v)}>
              {t(v === 'agenda' ? 'calendar.agenda' : 'calendar.month')}
            </button>
          ))}
        </div>
      </header>
      {items.length === 0 ? (
        <div className="empty calendar-empty">
          <p className="empty-title">{t('calendar.emptyTitle')}</p>
          <p className="muted">{t('calendar.emptyText')}</p>
        </div>
      ) : view === 'agenda' ? (
        <AgendaView items={items} clock={clock} reminders={reminders} dateText={dateText} />
      ) : (
        <MonthView items={items} clock={clock} reminders={reminders} dateText={dateText} />
      )}
    </div>
  );
}
