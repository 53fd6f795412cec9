import { describe, expect, it } from 'vitest';
import { chipLabel, foreignZone, freshPastedIds, newChipId, withAllDay, withDay, withTime, type ChipAttrs } from './chip';

const chip = (start: string | null, rest: Partial<ChipAttrs> = {}): ChipAttrs => ({
  id: 'abc',
  start,
  end: null,
  tz: null,
  repeat: null,
  ...rest,
});

describe('date chip', () => {
  it('makes ids of 8 characters from 0-9 and a-z, without bias from the byte range', () => {
    expect(newChipId()).toMatch(/^[0-9a-z]{8}$/);
    // Bytes 252-255 would favour "0" to "3"; they are skipped.
    let call = 0;
    const bytes = (n: number) => new Uint8Array(n).fill(call++ === 0 ? 255 : 37);
    expect(newChipId(bytes)).toBe('11111111');
  });

  it.each<[string, (c: ChipAttrs) => ChipAttrs | null, ChipAttrs, Partial<ChipAttrs> | null]>([
    ['another day keeps the time', (c) => withDay(c, '2026-03-12'), chip('2026-03-10T14:30'), { start: '2026-03-12T14:30' }],
    ['another day drops an end it would pass', (c) => withDay(c, '2026-03-20'), chip('2026-03-10', { end: '2026-03-12' }), { start: '2026-03-20', end: null }],
    ['all day on drops time, end and zone', (c) => withAllDay(c, true, 'Europe/Berlin', '2026-03-10'), chip('2026-03-11T14:30', { tz: 'Asia/Tokyo', end: '2026-03-11T15:00' }), { start: '2026-03-11', end: null, tz: null }],
    ['all day off: 09:00 in the device zone', (c) => withAllDay(c, false, 'Europe/Berlin', '2026-03-10'), chip('2026-03-11'), { start: '2026-03-11T09:00', tz: 'Europe/Berlin' }],
    ['a time keeps the chip zone', (c) => withTime(c, '23:30', '2026-03-10'), chip('2026-03-11T09:00', { tz: 'Asia/Tokyo' }), { start: '2026-03-11T23:30', tz: 'Asia/Tokyo' }],
    ['24:00 is no time', (c) => withTime(c, '24:00', '2026-03-10'), chip('2026-03-11T09:00'), null],
    ['12:60 is no time', (c) => withTime(c, '12:60', '2026-03-10'), chip('2026-03-11T09:00'), null],
    ['9:30 is no time', (c) => withTime(c, '9:30', '2026-03-10'), chip('2026-03-11T09:00'), null],
    ['a chip without a valid start takes today', (c) => withTime(c, '08:15', '2026-03-10'), chip('2026-02-30'), { start: '2026-03-10T08:15' }],
  ])('%s', (_, change, before, after) => {
    const result = change(before);
    expect(result).toEqual(after === null ? null : { ...before, ...after });
  });

  it.each([
    [chip('2026-03-11T09:00', { tz: 'Asia/Tokyo' }), 'Europe/Berlin', 'Asia/Tokyo'],
    [chip('2026-03-11T09:00', { tz: 'europe/berlin' }), 'Europe/Berlin', null],
    [chip('2026-03-11T09:00'), 'Europe/Berlin', null],
    [chip('2026-03-11', { tz: 'Asia/Tokyo' }), 'Europe/Berlin', null],
  ])('names a foreign zone: %j in %s', (attrs, device, zone) => {
    expect(foreignZone(attrs, device)).toBe(zone);
  });

  it.each([
    ['Today, 09:30', 'today', true, 'en', 'Date: Today, 09:30, today, reminder set. Enter to change'],
    ['12 Mar', 'later', false, 'en', 'Date: 12 Mar. Enter to change'],
    ['Yesterday', 'past', false, 'en', 'Date: Yesterday, over. Enter to change'],
    ['2 мар', 'overdue', true, 'ru', 'Дата: 2 мар, просрочено, напоминание установлено. Enter — изменить'],
  ] as const)('reads %s as the label', (date, state, reminder, language, label) => {
    expect(chipLabel(date, state, reminder, language)).toBe(label);
  });

  it('gives pasted chips a new id when theirs is already in the note', () => {
    let n = 0;
    const ids = freshPastedIds(['a', 'b', 'b', null, 'c'], new Set(['a', 'x1']), () => `x${++n}`);
    expect(ids).toEqual(['x2', null, 'x3', null, null]);
  });
});
