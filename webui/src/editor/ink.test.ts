import { inkFromColor } from '@fernquill/document';
import { describe, expect, it } from 'vitest';

describe('ink from a foreign colour', () => {
  it.each([
    ['#f00', 'red'],
    ['#ff0000', 'red'],
    ['crimson', 'red'],
    ['rgb(255, 140, 0)', 'orange'],
    ['rgba(255, 215, 0, 0.5)', 'yellow'],
    ['green', 'green'],
    ['teal', 'blue'],
    ['RoyalBlue', 'blue'],
    ['navy', 'blue'],
    ['#800080', 'purple'],
    ['fuchsia', 'purple'],
    ['#e6194b', 'red'],
    ['rgb(300, 0, 0)', 'red'],
    ['brown', 'red'],
    ['gray', null],
    ['#000000', null],
    ['#fdfdfd', null],
    ['#777766', null],
    ['inherit', null],
    ['', null],
  ])('%s → %s', (color, ink) => {
    expect(inkFromColor(color)).toBe(ink);
  });
});
