// The home screen's "Coming up": what is overdue or due within a week.
import { useMemo } from 'react';
import { comingUp } from '../../calendar/overview';
import { useText } from '../../i18n/useText';
import { CalendarRow } from './CalendarRow';
import { useCalendar, useReminderKeys, reminderKey } from './useCalendar';
import { useDateText } from './useDateText';
import './calendar.css';

export function ComingUp() {
  const t = useText();
  const { items, clock } = useCalendar();
  const reminders = useReminderKeys();
  const dateText = useDateText(clock.now);
  const list = useMemo(() => comingUp(items, clock.today), [items, clock.today]);
  return (
    <section className="coming-up" aria-labelledby="coming-up-heading">
      <h2 id="coming-up-heading">{t('calendar.comingUp')}</h2>
      {list.length === 0 ? (
        <p className="muted">{t('calendar.nothingSoon')}</p>
      ) : (
        <ul className="cal-rows">
          {list.map((item) => (
            <CalendarRow
              key={`${item.note.id}\n${item.event.id}`}
              item={item}
              clock={clock}
              hasReminder={reminders.has(reminderKey(item.note.id, item.event.id))}
              when="date"
              dateText={dateText}
              actions={false}
            />
          ))}
        </ul>
      )}
    </section>
  );
}
