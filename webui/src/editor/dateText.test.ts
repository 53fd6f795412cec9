import { describe, expect, it } from 'vitest';
import { eventDateText } from './dateText';

// Wednesday, 4 March 2026, in the device's zone.
const now = new Date(2026, 2, 4, 15, 0);

describe('date texts', () => {
  it.each([
    ['en', 'relative', { start: '2026-03-04' }, 'Today'],
    ['en', 'relative', { start: '2026-03-05T09:30' }, 'Tomorrow, 09:30'],
    ['en', 'relative', { start: '2026-03-03' }, 'Yesterday'],
    ['en', 'relative', { start: '2026-03-06' }, 'Fri, Mar 6'],
    ['en', 'relative', { start: '2026-03-11' }, 'Mar 11'],
    ['en', 'relative', { start: '2027-01-02' }, 'Jan 2, 2027'],
    ['en', 'absolute', { start: '2026-03-04T08:05' }, 'Mar 4, 08:05'],
    ['en', 'absolute', { start: '2026-03-04', end: '2026-03-06' }, 'Mar 4 – Mar 6'],
    ['en', 'absolute', { start: '2026-03-04T10:00', end: '2026-03-04T11:30' }, 'Mar 4, 10:00–11:30'],
    ['en', 'absolute', { start: '2026-03-04T22:00', end: '2026-03-05T02:00' }, 'Mar 4, 22:00 – Mar 5, 02:00'],
    ['en', 'relative', { start: '2026-03-04T22:00', end: '2026-03-05T02:00' }, 'Today, 22:00 – Tomorrow, 02:00'],
    ['en', 'absolute', { start: '2026-03-04', end: '2026-03-04' }, 'Mar 4'],
    ['ru', 'relative', { start: '2026-03-04' }, 'Сегодня'],
    ['ru', 'relative', { start: '2026-03-05T09:30' }, 'Завтра, 09:30'],
    ['ru', 'relative', { start: '2026-03-03' }, 'Вчера'],
    ['ru', 'relative', { start: '2026-03-06' }, 'пт, 6 мар'],
    ['ru', 'absolute', { start: '2026-03-04' }, '4 мар'],
    ['ru', 'absolute', { start: '2027-01-02' }, '2 янв 2027'],
    ['ru', 'absolute', { start: '2026-03-04', end: '2026-03-06' }, '4 мар – 6 мар'],
    ['en', 'absolute', { start: 'not a date' }, ''],
  ] as const)('%s %s %j is "%s"', (lang, form, event, expected) => {
    expect(eventDateText(event, { lang, form, now })).toBe(expected);
  });
});
