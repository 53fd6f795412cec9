import { describe, expect, it } from 'vitest';
import { highlightTerms, parseQuery, queryDate, tokenize } from './query';

describe('tokenize', () => {
  it.each([
    ['tag:"my project" notes', ['tag:"my project"', 'notes']],
    ['-tag:"a b"c', ['-tag:"a b"', 'c']],
    ['"new york" -"old town"', ['"new york"', '-"old town"']],
    ['"unclosed phrase here', ['"unclosed phrase here']],
    ['a"b c"', ['a"b', 'c"']],
    ['tag:"open value', ['tag:"open', 'value']],
    ['  lots   of\tspace\n', ['lots', 'of', 'space']],
    ['x.y_z:"v" any:', ['x.y_z:"v"', 'any:']],
    ['""', ['""']],
    ['', []],
  ])('%j', (text, raws) => {
    expect(tokenize(text).map((t) => t.raw)).toEqual(raws);
  });

  it('records where each token stands', () => {
    expect(tokenize(' ab "c d"')).toEqual([
      { raw: 'ab', start: 1, end: 3 },
      { raw: '"c d"', start: 4, end: 9 },
    ]);
  });
});

const text = (value: string, negated = false, phrase = false) => ({ kind: 'text', value, phrase, negated });
const field = (f: string, value: string, negated = false) => ({ kind: 'field', field: f, value, negated });

describe('parseQuery', () => {
  it.each([
    ['Café', 'all', [text('cafe')]],
    ['co-op', 'all', [text('co'), text('op')]],
    ['foo:bar', 'all', [text('foo'), text('bar')]],
    ['proj* -draft', 'all', [text('proj'), text('draft', true)]],
    ['"New  York" -"a, b"', 'all', [text('new york', false, true), text('a b', true, true)]],
    ['"unclosed Phrase', 'all', [text('unclosed phrase', false, true)]],
    ['any: apple notebook:Work', 'any', [text('apple'), field('notebook', 'Work')]],
    ['ANY: x', 'any', [text('x')]],
    ['Tag:"My Project" -tag:*', 'all', [field('tag', 'My Project'), field('tag', '*', true)]],
    ['created:week -created:day', 'all', [field('created', 'week'), field('created', 'day', true)]],
    ['intitle:plan resource:image/* todo:true pinned:true source:web* stack:S updated:month', 'all', [
      field('intitle', 'plan'),
      field('resource', 'image/*'),
      field('todo', 'true'),
      field('pinned', 'true'),
      field('source', 'web*'),
      field('stack', 'S'),
      field('updated', 'month'),
    ]],
    ['tag: notebook:"" -', 'all', []],
    [':', 'all', []],
    ['*', 'all', []],
    ['-', 'all', []],
    ['""', 'all', []],
    ['any:', 'any', []],
    ['', 'all', []],
    ['😀 -😀', 'all', []],
    ['שָׁלוֹם', 'all', [text('שלום')]],
    ['a\u0000b', 'all', [text('a'), text('b')]],
    [':word', 'all', [text('word')]],
    ['-any:', 'all', [text('any', true)]],
  ] as const)('%j', (input, mode, terms) => {
    expect(parseQuery(input)).toEqual({ mode, terms });
  });

  it('parses a 1,024-character query of unbalanced quotes and operators', () => {
    const query = '"a -b :c * tag:"x -'.repeat(60).slice(0, 1024);
    expect(() => parseQuery(query)).not.toThrow();
  });

  it('highlights the positive words and phrases once each', () => {
    expect(highlightTerms(parseQuery('apple -pear "big apple" apple tag:x'))).toEqual(['apple', 'big apple']);
  });
});

describe('queryDate', () => {
  // Wednesday, 16 December 2026, in the afternoon (local time).
  const now = new Date(2026, 11, 16, 15, 30);
  const local = (y: number, m: number, d: number) => new Date(y, m - 1, d).getTime();
  it.each([
    ['20261214', local(2026, 12, 14)],
    ['20240229', local(2024, 2, 29)],
    ['day', local(2026, 12, 16)],
    ['DAY-1', local(2026, 12, 15)],
    ['day-30', local(2026, 11, 16)],
    ['week', local(2026, 12, 14)],
    ['week-1', local(2026, 12, 7)],
    ['month', local(2026, 12, 1)],
    ['month-12', local(2025, 12, 1)],
    ['year', local(2026, 1, 1)],
    ['year-2', local(2024, 1, 1)],
    ['20260231', null],
    ['20231301', null],
    ['2026121', null],
    ['weeks', null],
    ['day+1', null],
    ['day-', null],
    ['day-1234567', null],
    ['', null],
  ])('%j', (value, expected) => {
    expect(queryDate(value, now)).toBe(expected);
  });

  it('takes Sunday as the end of the week', () => {
    const sunday = new Date(2026, 11, 20, 9);
    expect(queryDate('week', sunday)).toBe(local(2026, 12, 14));
  });
});
