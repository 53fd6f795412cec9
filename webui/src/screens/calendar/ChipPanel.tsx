// The panel of a date chip: the day, whole day or time, the reminder, and removing the date.
// It follows the chip through every change of the document (others' edits too) and closes
// when the chip is gone.
import { eventDateAttrs } from '@fernquill/document';
import type { Editor } from '@tiptap/core';
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { chipDay, chipTime, foreignZone, withAllDay, withDay, withTime, type ChipAttrs } from '../../calendar/chip';
import { relativeDateText } from '../../calendar/dateText';
import { addDays, addMonths, dayAt, monthOf } from '../../calendar/days';
import { capitalise, longDayText, monthHeading, shortWeekdayText } from '../../calendar/dayTexts';
import { firstWeekday, monthGrid } from '../../calendar/monthGrid';
import { askNotificationPermission, reminderChoices, reminderLabel, type NotificationPermissionApi } from '../../calendar/reminderChoices';
import { reminderHour } from '../../calendar/reminderTimes';
import { deviceZone, platformZoneName } from '../../calendar/zones';
import { isValidWallClock } from '../../data/events';
import type { Note } from '../../data/records';
import { useSnapshot } from '../../data/useSnapshot';
import { documentEvents } from '../../editor/derive';
import { useLanguage, useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { ChevronIcon } from './icons';
import './calendar.css';

const PANEL_WIDTH = 308;
const ARROW_DAYS: Readonly<Record<string, number>> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };
const NO_ITEMS = new Map();

/** The event id the derived events give the chip at `pos` (chips without a valid start make none). */
function eventIdAt(editor: Editor, pos: number): string | null {
  let index = -1;
  let valid = 0;
  editor.state.doc.descendants((node, at) => {
    if (node.type.name !== 'eventDate') return node.isBlock;
    const ok = isValidWallClock(node.attrs.start);
    if (at === pos) index = ok ? valid : -1;
    if (ok) valid++;
    return false;
  });
  if (index < 0) return null;
  return documentEvents(editor.getJSON())[index]?.id ?? null;
}

function notificationApi(): NotificationPermissionApi | undefined {
  return typeof Notification === 'undefined' ? undefined : (Notification as unknown as NotificationPermissionApi);
}

export function ChipPanel({
  editor,
  at,
  note,
  readOnly,
  onClose,
}: {
  editor: Editor;
  /** Where the chip was when the panel opened. */
  at: number;
  note: Note;
  readOnly: boolean;
  onClose(): void;
}) {
  const t = useText();
  const language = useLanguage();
  const { store, toast } = useApp();
  const { reminders, preferences } = useSnapshot(store);
  const panel = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState(at);
  const [version, setVersion] = useState(0);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);

  useEffect(() => setPos(at), [at]);
  useEffect(() => {
    const follow = ({ transaction }: { transaction: { mapping: { map(pos: number, assoc?: number): number } } }) => {
      setPos((p) => transaction.mapping.map(p, 1));
      setVersion((v) => v + 1);
    };
    editor.on('transaction', follow);
    return () => {
      editor.off('transaction', follow);
    };
  }, [editor]);

  const node = pos <= editor.state.doc.content.size ? editor.state.doc.nodeAt(pos) : null;
  const present = node?.type.name === 'eventDate';
  const attrs: ChipAttrs | null = present ? eventDateAttrs(node.attrs) : null;
  useEffect(() => {
    if (!present) onClose();
  }, [present, onClose]);

  const zone = platformZoneName();
  const today = dayAt(Date.now(), deviceZone(zone));
  const eventId = useMemo(() => (present ? eventIdAt(editor, pos) : null), [editor, pos, present, version]);
  const reminder = eventId === null ? undefined : reminders.find((r) => r.noteId === note.id && r.eventId === eventId);
  const hour = reminderHour(preferences);

  useLayoutEffect(() => {
    const chip = editor.view.nodeDOM(pos);
    if (!(chip instanceof HTMLElement)) return;
    const rect = chip.getBoundingClientRect();
    const height = panel.current?.offsetHeight ?? 420;
    const left = Math.max(8, Math.min(rect.left, window.innerWidth - PANEL_WIDTH - 8));
    const below = rect.bottom + 6;
    const top = below + height > window.innerHeight && rect.top > height + 12 ? rect.top - height - 6 : below;
    setPlace((p) => (p && p.left === left && p.top === top ? p : { left, top }));
  }, [editor, pos, version]);

  // Focus moves into the panel once it is placed; leaving it by a click elsewhere closes it.
  const placed = place !== null;
  useEffect(() => {
    if (!placed) return;
    panel.current?.querySelector<HTMLElement>('[data-autofocus]')?.focus();
  }, [placed]);
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const target = e.target as Element | null;
      if (panel.current?.contains(target)) return;
      if (target?.closest('.event-chip')) return;
      onClose();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [onClose]);

  if (!attrs) return null;

  const change = (next: ChipAttrs | null) => {
    if (next === null || readOnly) return;
    editor
      .chain()
      .command(({ tr }) => {
        tr.setNodeMarkup(pos, undefined, { ...node!.attrs, ...next });
        return true;
      })
      .run();
  };

  const finish = () => {
    onClose();
    editor.chain().focus().setNodeSelection(pos).run();
  };

  const chooseReminder = (value: string) => {
    if (eventId === null) return;
    const offset = value === '' ? null : Number(value);
    store.setReminder(note.id, eventId, offset).catch((error: unknown) => {
      console.warn('[calendar] the reminder was not stored', error);
      toast(t('error.generic'));
    });
    if (offset !== null) void askNotificationPermission(notificationApi());
  };

  const remove = () => {
    if (eventId !== null && reminder) {
      store.setReminder(note.id, eventId, null).catch((error: unknown) => console.warn('[calendar] the reminder was not removed', error));
    }
    onClose();
    editor
      .chain()
      .focus()
      .command(({ tr }) => {
        tr.delete(pos, pos + node!.nodeSize);
        return true;
      })
      .run();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      finish();
    }
  };

  const allDay = chipTime(attrs) === null;
  const zoneNote = foreignZone(attrs, zone);
  const date = isValidWallClock(attrs.start)
    ? relativeDateText({ start: attrs.start, end: attrs.end, tz: attrs.tz }, { now: Date.now(), zone, language })
    : '—';
  const choices = reminderChoices(allDay, hour, language);

  return (
    <div
      ref={panel}
      className="chip-panel"
      role="dialog"
      aria-label={t('calendar.chip.panel')}
      style={place ? { left: place.left, top: place.top } : { visibility: 'hidden' }}
      onKeyDown={onKeyDown}
    >
      {readOnly ? (
        <p className="chip-panel-date">{date}</p>
      ) : (
        <>
          <DayPicker day={chipDay(attrs) ?? today} today={today} onChoose={(day) => change(withDay(attrs, day))} />
          <label className="chip-switch">
            <input
              type="checkbox"
              role="switch"
              checked={allDay}
              onChange={(e) => change(withAllDay(attrs, e.target.checked, zone, today))}
            />
            {t('calendar.chip.allDay')}
          </label>
          {!allDay && <TimeField key={attrs.start} time={chipTime(attrs)!} onTime={(text) => withTime(attrs, text, today)} apply={change} />}
          {zoneNote && <p className="chip-hint">{t('calendar.chip.timeIn', { zone: zoneNote })}</p>}
        </>
      )}
      <label className="chip-field">
        <span>{t('calendar.chip.remind')}</span>
        <select
          value={reminder ? String(reminder.offsetMin) : ''}
          disabled={eventId === null}
          onChange={(e) => chooseReminder(e.target.value)}
          {...(readOnly ? { 'data-autofocus': true } : {})}
        >
          {choices.map((c) => (
            <option key={String(c.offset)} value={c.offset === null ? '' : String(c.offset)}>
              {c.label}
            </option>
          ))}
          {reminder && !choices.some((c) => c.offset === reminder.offsetMin) && (
            <option value={String(reminder.offsetMin)}>{reminderLabel(reminder.offsetMin, allDay, hour, language)}</option>
          )}
        </select>
      </label>
      <p className="chip-hint">{t('calendar.chip.remindNote')}</p>
      <div className="chip-actions">
        {!readOnly && (
          <button type="button" className="danger-button" onClick={remove}>
            {t('calendar.chip.remove')}
          </button>
        )}
        <button type="button" className="primary" onClick={finish}>
          {t('calendar.chip.done')}
        </button>
      </div>
    </div>
  );
}

function TimeField({ time, onTime, apply }: { time: string; onTime(text: string): ChipAttrs | null; apply(next: ChipAttrs): void }) {
  const t = useText();
  const [text, setText] = useState(time);
  const [invalid, setInvalid] = useState(false);
  const commit = () => {
    if (text === time) return setInvalid(false);
    const next = onTime(text.trim());
    setInvalid(next === null);
    if (next) apply(next);
  };
  return (
    <div className="chip-field">
      <label>
        <span>{t('calendar.chip.time')}</span>
        <input
          value={text}
          inputMode="numeric"
          maxLength={5}
          placeholder="HH:MM"
          aria-invalid={invalid || undefined}
          aria-describedby={invalid ? 'chip-time-error' : undefined}
          onChange={(e) => setText(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              commit();
            }
          }}
        />
      </label>
      {invalid && (
        <p id="chip-time-error" className="field-error">
          {t('calendar.chip.timeInvalid')}
        </p>
      )}
    </div>
  );
}

function DayPicker({ day, today, onChoose }: { day: string; today: string; onChoose(day: string): void }) {
  const t = useText();
  const language = useLanguage();
  const [month, setMonth] = useState(monthOf(day));
  const [focus, setFocus] = useState(day);
  const grid = useRef<HTMLTableElement>(null);
  const moved = useRef(false);
  useEffect(() => {
    setMonth(monthOf(day));
    setFocus(day);
  }, [day]);
  useEffect(() => {
    if (!moved.current) return;
    moved.current = false;
    grid.current?.querySelector<HTMLElement>('button[tabindex="0"]')?.focus();
  }, [focus]);
  const weeks = useMemo(() => monthGrid(month, firstWeekday(language), today, NO_ITEMS), [month, language, today]);

  const go = (next: string) => {
    moved.current = true;
    setFocus(next);
    setMonth(monthOf(next));
  };
  const onKey = (e: KeyboardEvent<HTMLTableElement>) => {
    const step = ARROW_DAYS[e.key];
    if (step === undefined) return;
    e.preventDefault();
    go(addDays(focus, step));
  };
  const turn = (n: number) => {
    const next = addMonths(month, n);
    setMonth(next);
    setFocus(`${next}-01`);
  };

  return (
    <div className="day-picker">
      <div className="day-picker-head">
        <button type="button" className="icon-button" aria-label={t('calendar.previousMonth')} title={t('calendar.previousMonth')} onClick={() => turn(-1)}>
          <ChevronIcon direction="left" />
        </button>
        <span id="day-picker-month" aria-live="polite">
          {monthHeading(month, language)}
        </span>
        <button type="button" className="icon-button" aria-label={t('calendar.nextMonth')} title={t('calendar.nextMonth')} onClick={() => turn(1)}>
          <ChevronIcon direction="right" />
        </button>
      </div>
      <table ref={grid} role="grid" aria-labelledby="day-picker-month" onKeyDown={onKey}>
        <thead>
          <tr>
            {weeks[0]!.map((c) => (
              <th key={c.day} scope="col">
                {shortWeekdayText(c.day, language)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {weeks.map((week) => (
            <tr key={week[0]!.day}>
              {week.map((c) => (
                <td key={c.day} role="gridcell" aria-selected={c.day === day} className={c.inMonth ? undefined : 'other-month'}>
                  <button
                    type="button"
                    tabIndex={c.day === focus ? 0 : -1}
                    aria-label={capitalise(longDayText(c.day, language, today))}
                    aria-current={c.isToday ? 'date' : undefined}
                    className={`${c.isToday ? 'is-today' : ''}${c.day === day ? ' is-chosen' : ''}`}
                    onClick={() => onChoose(c.day)}
                    {...(c.day === focus ? { 'data-autofocus': true } : {})}
                  >
                    {Number(c.day.slice(8))}
                  </button>
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
