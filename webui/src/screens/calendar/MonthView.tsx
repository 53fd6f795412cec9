// The month: a grid of its weeks with each day's events, and the chosen day's list beside it.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { addDays, addMonths, monthOf } from '../../calendar/days';
import { capitalise, longDayText, monthHeading, shortWeekdayText } from '../../calendar/dayTexts';
import { STATE_TONE, type CalendarClock, type CalendarItem } from '../../calendar/items';
import { itemTitle } from '../../calendar/labels';
import { firstWeekday, itemsByDay, monthGrid } from '../../calendar/monthGrid';
import type { Note } from '../../data/records';
import { useLanguage, useText } from '../../i18n/useText';
import { CalendarRow } from './CalendarRow';
import { ChevronIcon } from './icons';
import { reminderKey } from './useCalendar';

interface MonthViewProps {
  items: readonly CalendarItem<Note>[];
  clock: CalendarClock;
  reminders: ReadonlySet<string>;
  dateText: (event: CalendarItem['event']) => string;
}

const ARROW_DAYS: Readonly<Record<string, number>> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };

export function MonthView({ items, clock, reminders, dateText }: MonthViewProps) {
  const t = useText();
  const language = useLanguage();
  const [chosen, setChosen] = useState(clock.today);
  const [month, setMonth] = useState(monthOf(clock.today));
  const grid = useRef<HTMLTableElement>(null);
  const focusChosen = useRef(false);

  const byDay = useMemo(() => itemsByDay(items), [items]);
  const weeks = useMemo(
    () => monthGrid(month, firstWeekday(language), clock.today, byDay),
    [month, language, clock.today, byDay],
  );
  const chosenItems = byDay.get(chosen) ?? [];

  useEffect(() => {
    if (!focusChosen.current) return;
    focusChosen.current = false;
    grid.current?.querySelector<HTMLElement>('[aria-selected="true"] button')?.focus();
  }, [chosen, month]);

  function choose(day: string, focus = false): void {
    focusChosen.current = focus;
    setChosen(day);
    setMonth(monthOf(day));
  }

  function turn(months: number): void {
    const next = addMonths(month, months);
    setMonth(next);
    // The chosen day follows into the shown month (same day number where it exists).
    const day = Math.min(Number(chosen.slice(8)), 28);
    setChosen(next === monthOf(clock.today) ? clock.today : `${next}-${String(day).padStart(2, '0')}`);
  }

  function onKey(e: KeyboardEvent<HTMLTableElement>): void {
    const step = ARROW_DAYS[e.key];
    if (step !== undefined) {
      e.preventDefault();
      choose(addDays(chosen, step), true);
    } else if (e.key === 'PageUp' || e.key === 'PageDown') {
      e.preventDefault();
      const next = addMonths(month, e.key === 'PageUp' ? -1 : 1);
      choose(`${next}-01`, true);
    }
  }

  const chosenText = longDayText(chosen, language, clock.today);

  return (
    <div className="month">
      <div className="month-main">
        <div className="month-head">
          <h2 id="month-heading" aria-live="polite">
            {monthHeading(month, language)}
          </h2>
          <div className="month-nav">
            <button type="button" className="icon-button" aria-label={t('calendar.previousMonth')} title={t('calendar.previousMonth')} onClick={() => turn(-1)}>
              <ChevronIcon direction="left" />
            </button>
            <button type="button" onClick={() => choose(clock.today)}>
              {t('calendar.today')}
            </button>
            <button type="button" className="icon-button" aria-label={t('calendar.nextMonth')} title={t('calendar.nextMonth')} onClick={() => turn(1)}>
              <ChevronIcon direction="right" />
            </button>
          </div>
        </div>
        <table className="month-grid" role="grid" aria-labelledby="month-heading" ref={grid} onKeyDown={onKey}>
          <thead>
            <tr>
              {weeks[0]!.map((c) => (
                <th key={c.day} scope="col" abbr={shortWeekdayText(c.day, language)}>
                  {shortWeekdayText(c.day, language)}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {weeks.map((week) => (
              <tr key={week[0]!.day}>
                {week.map((c) => {
                  const selected = c.day === chosen;
                  const count = c.items.length;
                  const dayText = capitalise(longDayText(c.day, language, clock.today));
                  const label = count > 0 ? `${dayText}, ${t('calendar.eventCount', { n: count })}` : dayText;
                  return (
                    <td
                      key={c.day}
                      role="gridcell"
                      aria-selected={selected}
                      className={`month-cell${c.inMonth ? '' : ' other-month'}${c.isToday ? ' is-today' : ''}${c.isWeekend ? ' is-weekend' : ''}`}
                    >
                      <button
                        type="button"
                        tabIndex={selected ? 0 : -1}
                        aria-current={c.isToday ? 'date' : undefined}
                        onClick={() => choose(c.day)}
                      >
                        {/* Named by its content rather than aria-label, so the name never differs from the shown text. */}
                        <span className="sr-only">{label}</span>
                        <span className="month-daynum" aria-hidden="true">
                          {Number(c.day.slice(8))}
                        </span>
                        <span className="month-items" aria-hidden="true">
                          {c.shown.map((item) => (
                            <span key={`${item.note.id}\n${item.event.id}`} className={`month-item tone-${STATE_TONE[item.state]} state-${item.state}`}>
                              {itemTitle(item.note, item.event, language)}
                            </span>
                          ))}
                          {c.more > 0 && <span className="month-more">{t('calendar.more', { n: c.more })}</span>}
                        </span>
                        <span className="month-dots" aria-hidden="true">
                          {c.tones.map((tone) => (
                            <span key={tone} className={`cal-dot tone-${tone}`} />
                          ))}
                        </span>
                      </button>
                    </td>
                  );
                })}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <section className="month-day" aria-labelledby="month-day-heading">
        <h2 id="month-day-heading">{chosenItems.length > 0 ? t('calendar.eventsOn', { day: chosenText }) : capitalise(chosenText)}</h2>
        {chosenItems.length === 0 ? (
          <p className="muted">{t('calendar.nothingOnDay')}</p>
        ) : (
          <ul className="cal-rows">
            {chosenItems.map((item) => (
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
        )}
      </section>
    </div>
  );
}
