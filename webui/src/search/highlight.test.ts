import { describe, expect, it } from 'vitest';
import { blockRanges, highlightRanges, splitByRanges } from './highlight';

describe('highlightRanges', () => {
  it.each([
    ['Café au lait', ['cafe'], [[0, 4]]],
    ['Ёлка и елка', ['елка'], [[0, 4], [7, 11]]],
    ['A co-op', ['co op'], [[2, 7]]],
    ['cooperate', ['op'], []],
    ['Cafeteria', ['caf'], [[0, 3]]],
    ['Cafe\u0301!', ['cafe'], [[0, 5]]],
    ['New York, new', ['new', 'new york'], [[0, 8], [10, 13]]],
    ['ﬁne ﬁsh', ['fi'], [[0, 1], [4, 5]]],
    ['😀 Smile 😀smile', ['smile'], [[3, 8], [11, 16]]],
    ['see \ufffc here', ['here'], [[6, 10]]],
    ['שָׁלוֹם', ['שלום'], [[0, 7]]],
    ['no match', ['zz'], []],
    ['', ['a'], []],
    ['text', [], []],
  ] as const)('%j for %j', (text, terms, ranges) => {
    expect(highlightRanges(text, terms)).toEqual(ranges);
  });
});

describe('splitByRanges', () => {
  it.each([
    ['Café au lait', [[0, 4]], [['Café', true], [' au lait', false]]],
    ['a b c', [[2, 3]], [['a ', false], ['b', true], [' c', false]]],
    ['abc', [], [['abc', false]]],
    ['', [], [['', false]]],
  ] as const)('%j', (text, ranges, parts) => {
    expect(splitByRanges(text, ranges).map((p) => [p.text, p.hit])).toEqual(parts);
  });
});

describe('blockRanges', () => {
  it('finds matches across the marks of a block and skips over atoms', () => {
    const blocks = [
      { start: 1, text: 'New Yo\ufffcrk' },
      { start: 20, text: 'Say new york, \ufffc New York' },
    ];
    expect(blockRanges(blocks, ['new york'])).toEqual([
      { from: 24, to: 32 },
      { from: 36, to: 44 },
    ]);
    expect(blockRanges(blocks, [])).toEqual([]);
  });
});
