// The agenda: overdue deadlines first, then every day from today on under month headings.
import { useMemo } from 'react';
import { buildAgenda, type AgendaDay } from '../../calendar/agenda';
import { capitalise, longDayText, monthHeading, shortMonthText, shortWeekdayText } from '../../calendar/dayTexts';
import type { CalendarClock, CalendarItem } from '../../calendar/items';
import type { Note } from '../../data/records';
import { useLanguage, useText } from '../../i18n/useText';
import { CalendarRow } from './CalendarRow';
import { reminderKey } from './useCalendar';

interface AgendaViewProps {
  items: readonly CalendarItem<Note>[];
  clock: CalendarClock;
  reminders: ReadonlySet<string>;
  dateText: (event: CalendarItem['event']) => string;
}

export function AgendaView({ items, clock, reminders, dateText }: AgendaViewProps) {
  const t = useText();
  const language = useLanguage();
  const agenda = useMemo(() => buildAgenda(items, clock.today), [items, clock.today]);

  const day = (d: AgendaDay<CalendarItem<Note>>, overdue: boolean) => (
    <div
      key={d.day}
      className={`agenda-day${d.isToday ? ' is-today' : ''}${d.isWeekend ? ' is-weekend' : ''}${overdue ? ' is-overdue' : ''}`}
    >
      <h3 className="agenda-date" aria-label={capitalise(longDayText(d.day, language, clock.today))}>
        <span className="agenda-daynum">{Number(d.day.slice(8))}</span>
        <span className="agenda-dayname">
          {shortWeekdayText(d.day, language)}
          <br />
          {shortMonthText(d.day, language)}
        </span>
      </h3>
      <ul className="cal-rows">
        {d.items.map((item) => (
          <CalendarRow
            key={`${item.note.id}\n${item.event.id}`}
            item={item}
            clock={clock}
            hasReminder={reminders.has(reminderKey(item.note.id, item.event.id))}
            when="time"
            dateText={dateText}
          />
        ))}
      </ul>
    </div>
  );

  return (
    <div className="agenda">
      {agenda.overdue.count > 0 && (
        <section className="agenda-section agenda-overdue" aria-labelledby="agenda-overdue">
          <h2 id="agenda-overdue">{t('calendar.overdueCount', { n: agenda.overdue.count })}</h2>
          {agenda.overdue.days.map((d) => day(d, true))}
        </section>
      )}
      {agenda.months.map((m) => (
        <section key={m.month} className="agenda-section" aria-labelledby={`agenda-${m.month}`}>
          <h2 id={`agenda-${m.month}`}>{monthHeading(m.month, language)}</h2>
          {m.days.map((d) => day(d, false))}
        </section>
      ))}
      {agenda.months.length === 0 && <p className="muted agenda-nothing">{t('calendar.nothingAhead')}</p>}
    </div>
  );
}
