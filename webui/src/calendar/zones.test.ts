import { describe, expect, it } from 'vitest';
import { addDays, addMonths, dayAt, daysBetween, wallMs } from './days';
import { zoneNamed, Zone } from './zones';

const iso = (ms: number) => new Date(ms).toISOString();

describe('wall clock to instant', () => {
  it.each([
    ['Europe/Berlin', '2026-03-10T12:00', '2026-03-10T11:00:00.000Z'],
    ['Europe/Berlin', '2026-07-10T12:00', '2026-07-10T10:00:00.000Z'],
    // Skipped by the change to summer time: moves forward by the hour.
    ['Europe/Berlin', '2026-03-29T02:30', '2026-03-29T01:30:00.000Z'],
    ['Europe/Berlin', '2026-03-29T03:00', '2026-03-29T01:00:00.000Z'],
    // Repeated by the change back: the first of the two.
    ['Europe/Berlin', '2026-10-25T02:30', '2026-10-25T00:30:00.000Z'],
    ['Europe/Berlin', '2026-10-25T03:00', '2026-10-25T02:00:00.000Z'],
    ['Australia/Lord_Howe', '2026-10-04T02:15', '2026-10-03T15:45:00.000Z'],
    ['Asia/Kathmandu', '2026-03-10T12:00', '2026-03-10T06:15:00.000Z'],
    ['America/New_York', '2026-03-10T23:30', '2026-03-11T03:30:00.000Z'],
    ['UTC', '2026-03-10T23:30', '2026-03-10T23:30:00.000Z'],
    ['europe/berlin', '2026-03-10T12:00', '2026-03-10T11:00:00.000Z'],
  ])('%s %s', (name, wall, instant) => {
    expect(iso(zoneNamed(name)!.toInstant(wallMs(wall)))).toBe(instant);
  });

  it('finds the exact second an offset changes', () => {
    const berlin = Zone.named('Europe/Berlin')!;
    expect(berlin.offsetAt(Date.parse('2026-03-29T00:59:59Z'))).toBe(3_600_000);
    expect(berlin.offsetAt(Date.parse('2026-03-29T01:00:00Z'))).toBe(7_200_000);
    expect(dayAt(Date.parse('2026-03-28T23:00:00Z'), berlin)).toBe('2026-03-29');
  });

  it('refuses zone names the platform does not know', () => {
    expect(zoneNamed('Mars/Olympus')).toBeNull();
    expect(zoneNamed('')).toBeNull();
    expect(zoneNamed('Europe/Berlin; DROP TABLE notes')).toBeNull();
  });

  it('keeps years below 100 as they are', () => {
    expect(iso(wallMs('0050-06-01T00:00'))).toBe('0050-06-01T00:00:00.000Z');
    expect(dayAt(wallMs('0050-06-01'), zoneNamed('UTC')!)).toBe('0050-06-01');
  });
});

describe('day arithmetic', () => {
  it.each([
    ['2026-02-28', 1, '2026-03-01'],
    ['2028-02-28', 1, '2028-02-29'],
    ['2026-12-31', 1, '2027-01-01'],
    ['2026-03-28', 2, '2026-03-30'],
    ['2026-03-10', -10, '2026-02-28'],
  ])('%s + %d = %s', (day, n, expected) => {
    expect(addDays(day, n)).toBe(expected);
    expect(daysBetween(day, expected)).toBe(n);
  });

  it.each([
    ['2026-12', 1, '2027-01'],
    ['2026-01', -1, '2025-12'],
    ['2026-03', 14, '2027-05'],
  ])('%s + %d months = %s', (month, n, expected) => {
    expect(addMonths(month, n)).toBe(expected);
  });
});
