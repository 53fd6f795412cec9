import { describe, expect, it } from 'vitest';
import { buildAgenda } from './agenda';
import { collectItems, makeItem } from './items';
import { firstWeekday, itemsByDay, monthGrid } from './monthGrid';
import { startDateFor, tomorrowTarget, weekLaterTarget } from './moves';
import { calendarBadge, comingUp } from './overview';
import { clockAt, event, note } from './testing';

// Tuesday 10 March 2026, 10:00 in Berlin.
const clock = clockAt('2026-03-10T09:00:00Z');

describe('agenda', () => {
  it('lists overdue items by day, then today onwards by month', () => {
    const items = collectItems(
      [
        note('n', [
          event('2026-03-02', { id: 'late1', task: true }),
          event('2026-03-02T09:00', { id: 'late2', task: true }),
          event('2026-03-05', { id: 'late3', task: true }),
          event('2026-03-05', { id: 'gone' }),
          event('2026-03-06', { id: 'ticked', task: true, done: true }),
          event('2026-03-09', { id: 'ongoing', end: '2026-03-11' }),
          event('2026-03-10T08:00', { id: 'earlier today' }),
          event('2026-03-14', { id: 'saturday' }),
          event('2026-04-01', { id: 'april' }),
        ]),
      ],
      clock,
    );
    const agenda = buildAgenda(items, clock.today);
    expect(agenda.overdue.count).toBe(3);
    expect(agenda.overdue.days.map((d) => [d.day, d.items.map((i) => i.event.id)])).toEqual([
      ['2026-03-02', ['late1', 'late2']],
      ['2026-03-05', ['late3']],
    ]);
    expect(
      agenda.months.map((m) => [m.month, m.days.map((d) => [d.day, d.isToday, d.isWeekend, d.items.map((i) => i.event.id)])]),
    ).toEqual([
      [
        '2026-03',
        [
          ['2026-03-10', true, false, ['ongoing', 'earlier today']],
          ['2026-03-14', false, true, ['saturday']],
        ],
      ],
      ['2026-04', [['2026-04-01', false, false, ['april']]]],
    ]);
  });
});

describe('month grid', () => {
  it.each([
    ['en', 0, '2026-03-01', '2026-04-04', 5],
    ['ru', 1, '2026-02-23', '2026-04-05', 6],
  ] as const)('starts the week from the language (%s)', (language, first, from, to, weeks) => {
    expect(firstWeekday(language)).toBe(first);
    const grid = monthGrid('2026-03', first, clock.today, new Map());
    expect([grid[0]![0]!.day, grid.at(-1)!.at(-1)!.day, grid.length]).toEqual([from, to, weeks]);
    expect(grid.flat().filter((c) => c.inMonth)).toHaveLength(31);
  });

  it('shows up to three items a day, "+n" for the rest, and the tones present', () => {
    const items = collectItems(
      [
        note('n', [
          ...['a', 'b', 'c', 'd', 'e'].map((id) => event('2026-03-12', { id })),
          event('2026-03-09', { id: 'late', task: true }),
          event('2026-03-09', { id: 'past' }),
        ]),
      ],
      clock,
    );
    const cells = new Map(monthGrid('2026-03', 1, clock.today, itemsByDay(items)).flat().map((c) => [c.day, c]));
    const thursday = cells.get('2026-03-12')!;
    expect([thursday.shown.map((i) => i.event.id), thursday.more, thursday.tones]).toEqual([['a', 'b', 'c'], 2, ['info']]);
    const monday = cells.get('2026-03-09')!;
    expect([monday.more, monday.tones]).toEqual([0, ['danger', 'neutral']]);
    expect([cells.get('2026-03-10')!.isToday, cells.get('2026-03-15')!.isWeekend]).toEqual([true, true]);
  });
});

describe('sidebar badge and coming up', () => {
  it.each([
    ['overdue items win, in the danger tone', [event('2026-03-01', { task: true }), event('2026-03-10T18:00')], { count: 1, tone: 'danger' }],
    ['else today\'s items', [event('2026-03-10T18:00'), event('2026-03-10'), event('2026-03-11')], { count: 2, tone: 'warning' }],
    ['nothing urgent, no badge', [event('2026-03-11'), event('2026-03-01')], null],
  ])('%s', (_, events, badge) => {
    expect(calendarBadge(collectItems([note('n', events)], clock))).toEqual(badge);
  });

  it('lists up to six items overdue or within seven days', () => {
    const events = [
      event('2026-03-01', { id: 'overdue', task: true }),
      event('2026-03-01', { id: 'past' }),
      event('2026-03-10', { id: 'done', task: true, done: true }),
      event('2026-03-17', { id: 'day 7' }),
      event('2026-03-18', { id: 'day 8' }),
    ];
    expect(comingUp(collectItems([note('n', events)], clock), clock.today).map((i) => i.event.id)).toEqual(['overdue', 'day 7']);
    const many = Array.from({ length: 9 }, (_, i) => event('2026-03-11', { id: `e${i}` }));
    expect(comingUp(collectItems([note('n', many)], clock), clock.today)).toHaveLength(6);
  });
});

describe('moving an event', () => {
  it.each([
    ['an overdue event: a week after today', '2026-03-02', 'week', '2026-03-17'],
    ['a future event: a week after its day', '2026-03-20T09:30', 'week', '2026-03-27'],
    ['to tomorrow', '2026-03-20', 'tomorrow', '2026-03-11'],
    // Listed on Wednesday the 11th here; a week later is the 18th here, still the 17th in New York.
    ['an event whose zone puts it on another date', '2026-03-10T23:30', 'week', '2026-03-17'],
  ])('%s', (_, start, action, expected) => {
    const tz = start === '2026-03-10T23:30' ? 'America/New_York' : null;
    const item = makeItem(note('n', []), event(start, { tz }), clock);
    const target = action === 'week' ? weekLaterTarget(item, clock.today) : tomorrowTarget(clock.today);
    expect(startDateFor(item, target)).toBe(expected);
  });
});
