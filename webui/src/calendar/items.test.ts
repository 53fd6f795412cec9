import { describe, expect, it } from 'vitest';
import { parseEvents, type NoteEvent } from '../data/events';
import { collectItems, makeItem, urgencyByNote, type EventState } from './items';
import { itemTimeText, urgencyLabel } from './labels';
import { clockAt, event, note } from './testing';

// 2026-03-09 is a Monday. Berlin is UTC+1 until 29 March; New York is UTC-4 from 8 March.
const TUESDAY_10 = '2026-03-10T09:00:00Z';
const THURSDAY_10 = '2026-03-12T09:00:00Z';

describe('event state', () => {
  const monToWed = { end: '2026-03-11' };
  it.each<[string, string, Partial<NoteEvent>, string, EventState]>([
    ['all day Monday to Wednesday, on Tuesday', '2026-03-09', monToWed, TUESDAY_10, 'today'],
    ['all day Monday to Wednesday, late on Wednesday', '2026-03-09', monToWed, '2026-03-11T22:59:00Z', 'today'],
    ['all day Monday to Wednesday, on Thursday', '2026-03-09', monToWed, THURSDAY_10, 'past'],
    ['the same as a task, on Thursday', '2026-03-09', { ...monToWed, task: true }, THURSDAY_10, 'overdue'],
    ['a ticked task long ago', '2026-01-05', { task: true, done: true }, TUESDAY_10, 'done'],
    ['a ticked task in the future', '2026-04-05', { task: true, done: true }, TUESDAY_10, 'done'],
    ['a timed end does not stretch a whole day', '2026-03-09', { end: '2026-03-11T10:00' }, TUESDAY_10, 'past'],
    ['timed, started earlier today, no end', '2026-03-10T08:00', {}, TUESDAY_10, 'past'],
    ['timed task, started earlier today', '2026-03-10T08:00', { task: true }, TUESDAY_10, 'overdue'],
    ['timed, starting this very minute', '2026-03-10T10:00', {}, TUESDAY_10, 'past'],
    ['timed, under way until 11:00', '2026-03-10T09:00', { end: '2026-03-10T11:00' }, TUESDAY_10, 'today'],
    ['timed, later today', '2026-03-10T18:00', {}, TUESDAY_10, 'today'],
    ['timed, whole-day end keeps it going all Wednesday', '2026-03-09T09:00', { end: '2026-03-11' }, '2026-03-11T22:00:00Z', 'today'],
    ['an end before the start is no end', '2026-03-10T10:30', { end: '2026-03-10T09:00' }, TUESDAY_10, 'today'],
    ['tomorrow', '2026-03-11', {}, TUESDAY_10, 'soon'],
    ['in three days', '2026-03-13', {}, TUESDAY_10, 'soon'],
    ['in four days', '2026-03-14', {}, TUESDAY_10, 'later'],
    ['23:30 in New York is Wednesday morning here', '2026-03-10T23:30', { tz: 'America/New_York' }, TUESDAY_10, 'soon'],
    ['an unknown zone reads as the device zone', '2026-03-10T12:00', { tz: 'Mars/Olympus' }, TUESDAY_10, 'today'],
  ])('%s', (_, start, rest, now, state) => {
    expect(makeItem(note('n', []), event(start, rest), clockAt(now)).state).toBe(state);
  });

  it('puts a timed event on the local day of its start instant', () => {
    const item = makeItem(note('n', []), event('2026-03-10T23:30', { tz: 'America/New_York' }), clockAt(TUESDAY_10));
    expect(item.day).toBe('2026-03-11');
    expect(new Date(item.at).toISOString()).toBe('2026-03-11T03:30:00.000Z');
  });

  it('starts a whole day at local midnight, also across a change of offset', () => {
    const summer = makeItem(note('n', []), event('2026-03-29'), clockAt(TUESDAY_10));
    const winter = makeItem(note('n', []), event('2026-03-28'), clockAt(TUESDAY_10));
    expect(new Date(winter.at).toISOString()).toBe('2026-03-27T23:00:00.000Z');
    expect(new Date(summer.at).toISOString()).toBe('2026-03-28T23:00:00.000Z');
  });
});

describe('collecting items', () => {
  it('takes live notes only and orders by day, whole days first, instant, title', () => {
    const notes = [
      note('a', [
        event('2026-03-11T09:00', { id: 'a1', title: 'Standup' }),
        event('2026-03-11', { id: 'a2', title: 'Zoo day' }),
        event('2026-03-10T23:30', { id: 'a3', title: 'Call NY', tz: 'America/New_York' }),
      ]),
      note('b', [event('2026-03-11', { id: 'b1', title: 'Audit' }), event('2026-03-09', { id: 'b2' })]),
      note('trashed', [event('2026-03-10')], { trashedAt: '2026-03-01T00:00:00.000Z' }),
      note('template', [event('2026-03-10')], { isTemplate: true }),
    ];
    const order = collectItems(notes, clockAt(TUESDAY_10)).map((i) => `${i.day} ${i.event.id}`);
    expect(order).toEqual([
      '2026-03-09 b2',
      '2026-03-11 b1',
      '2026-03-11 a2',
      '2026-03-11 a3',
      '2026-03-11 a1',
    ]);
  });

  it('keeps the rest of the calendar when some notes carry unusable events', () => {
    const notes = [
      note('bad', [
        ...parseEvents('{not json'),
        ...parseEvents('{"id":"x","start":"2026-03-10"}'),
        ...parseEvents(
          JSON.stringify([
            { id: 'feb30', start: '2026-02-30' },
            { id: 'h24', start: '2026-03-10T24:00' },
            { id: 'm60', start: '2026-03-10T12:60' },
            { start: '2026-03-10' },
            { id: 'zone', start: '2026-03-10T12:00', tz: 'x'.repeat(500) },
            { id: 'repeat', start: '2026-03-10', repeat: 'r'.repeat(100_000) },
          ]),
        ),
      ]),
      note('many', Array.from({ length: 500 }, (_, i) => event(`2026-04-${String((i % 30) + 1).padStart(2, '0')}`, { id: `e${i}` }))),
      note('good', [event('2026-03-12', { id: 'ok' })]),
    ];
    const items = collectItems(notes, clockAt(TUESDAY_10));
    expect(items.filter((i) => i.note.id === 'bad').map((i) => i.event.id)).toEqual(['repeat', 'zone']);
    expect(items.filter((i) => i.note.id === 'many')).toHaveLength(500);
    expect(items.find((i) => i.event.id === 'ok')?.state).toBe('soon');
  });
});

describe('most urgent event of a note', () => {
  const clock = clockAt(TUESDAY_10);
  const dateText = (e: Pick<NoteEvent, 'start'>) => `<${e.start}>`;
  const context = { now: clock.now, zone: 'Europe/Berlin', language: 'en' as const };

  function labels(events: NoteEvent[], language: 'en' | 'ru' = 'en'): string | undefined {
    const urgency = urgencyByNote(collectItems([note('n', events)], clock)).get('n');
    return urgency && urgencyLabel(urgency, dateText, { ...context, language });
  }

  it.each<[string, NoteEvent[], string | undefined]>([
    ['one overdue task names its date', [event('2026-03-02', { task: true }), event('2026-03-11')], 'Overdue · <2026-03-02>'],
    [
      'several overdue tasks are counted',
      [event('2026-03-02', { id: 'a', task: true }), event('2026-03-05', { id: 'b', task: true }), event('2026-03-10')],
      'Overdue · 2',
    ],
    ['otherwise the most urgent, earliest first', [event('2026-03-20'), event('2026-03-12T15:00'), event('2026-03-12T08:00')], '<2026-03-12T08:00>'],
    ['today beats soon', [event('2026-03-11'), event('2026-03-10T18:00')], '<2026-03-10T18:00>'],
    ['done and past events are not urgent', [event('2026-03-01', { task: true, done: true }), event('2026-03-02')], undefined],
  ])('%s', (_, events, expected) => {
    expect(labels(events)).toBe(expected);
  });

  it('speaks Russian', () => {
    expect(labels([event('2026-03-02', { task: true })], 'ru')).toBe('Просрочено · <2026-03-02>');
    expect(labels([event('2026-03-02', { id: 'a', task: true }), event('2026-03-03', { id: 'b', task: true })], 'ru')).toBe(
      'Просрочено · 2',
    );
  });
});

describe('time of a row', () => {
  const clock = clockAt(TUESDAY_10);
  it.each<[string, Partial<NoteEvent>, string, string]>([
    ['2026-03-10', {}, 'en', 'all day'],
    ['2026-03-10', { end: '2026-03-12' }, 'en', 'until Mar 12'],
    ['2026-03-10', { end: '2027-01-12' }, 'ru', 'до 12 янв 2027'],
    ['2026-03-10T09:30', {}, 'en', '09:30'],
    ['2026-03-10T09:30', { end: '2026-03-10T10:15' }, 'en', '09:30–10:15'],
    ['2026-03-10T09:30', { end: '2026-03-11T10:15' }, 'ru', '09:30, до 11 мар'],
    ['2026-03-10T09:30', { tz: 'America/New_York' }, 'en', '14:30'],
  ])('%s %j in %s', (start, rest, language, expected) => {
    const item = makeItem(note('n', []), event(start, rest), clock);
    expect(itemTimeText(item, clock, language as 'en' | 'ru')).toBe(expected);
  });
});
