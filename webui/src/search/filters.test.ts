import { describe, expect, it } from 'vitest';
import { parseQuery } from './query';
import { NO_FILTERS, quoteValue, readFilters, writeFilters, type Filters } from './filters';

const filters = (patch: Partial<Filters>): Filters => ({ ...NO_FILTERS, ...patch });

describe('reading the filters out of a query', () => {
  it.each([
    ['', filters({})],
    ['plan tag:work tag:"Big Ideas" notebook:Home', filters({ text: 'plan', tags: ['work', 'Big Ideas'], notebook: 'Home' })],
    [
      'created:week -created:day updated:20260101 -updated:month-1',
      filters({ created: { from: 'week', before: 'day' }, updated: { from: '20260101', before: 'month-1' } }),
    ],
    [
      'todo:* resource:application/pdf resource:* resource:image/*',
      filters({ contains: new Set(['todo', 'pdf', 'attachment', 'image']) }),
    ],
    // What the panel cannot show stays text: repeated single filters, negations, wildcards,
    // other fields and other values.
    ['notebook:A notebook:B x', filters({ text: 'notebook:A notebook:B x' })],
    ['created:day created:week', filters({ text: 'created:day created:week' })],
    ['-tag:x tag:proj* tag:* tag:a', filters({ text: '-tag:x tag:proj* tag:*', tags: ['a'] })],
    ['-notebook:A -resource:* todo:true resource:video/*', filters({ text: '-notebook:A -resource:* todo:true resource:video/*' })],
    ['any: "big plan" intitle:x', filters({ text: 'any: "big plan" intitle:x' })],
    ['tag:a TAG:A Tag:b', filters({ tags: ['a', 'b'] })],
    ['Notebook:"My Work"', filters({ notebook: 'My Work' })],
  ])('%j', (query, expected) => {
    expect(readFilters(query)).toEqual(expected);
  });
});

describe('writing the filters back', () => {
  it('puts the text first and the filters in their order', () => {
    const written = writeFilters(
      filters({
        text: 'any: "big plan"',
        tags: ['work', 'Big Ideas', 'say "hi"'],
        notebook: 'My Work',
        created: { from: 'week', before: '20261201' },
        updated: { from: 'month', before: null },
        contains: new Set(['todo', 'attachment', 'pdf', 'image']),
      }),
    );
    expect(written).toBe(
      'any: "big plan" tag:work tag:"Big Ideas" tag:"say hi" notebook:"My Work" created:week ' +
        '-created:20261201 updated:month resource:* resource:image/* resource:application/pdf todo:*',
    );
  });

  it.each([
    ['plain', 'plain'],
    ['two words', '"two words"'],
    ['tab\there', '"tab\there"'],
    ['say "hi"', '"say hi"'],
    ['"', '""'],
  ])('quotes %j as %j', (value, expected) => {
    expect(quoteValue(value)).toBe(expected);
  });

  it.each([
    ['"unclosed phrase', '"unclosed phrase" tag:x'],
    ['-"open', '-"open" tag:x'],
    ['a"b', 'a b tag:x'],
    ['', 'tag:x'],
  ])('keeps the free text %j from swallowing what follows', (text, written) => {
    expect(writeFilters(filters({ text, tags: ['x'] }))).toBe(written);
    expect(parseQuery(written).terms.at(-1)).toEqual({ kind: 'field', field: 'tag', value: 'x', negated: false });
  });

  it.each([
    'plan tag:work tag:"Big Ideas" notebook:Home created:week -created:day todo:*',
    'any: "big plan" -tag:x notebook:A notebook:B updated:month resource:image/*',
    'x tag:a created:20260101 -updated:year-1 resource:* resource:application/pdf',
  ])('reads back what it wrote: %j', (query) => {
    const read = readFilters(query);
    expect(readFilters(writeFilters(read))).toEqual(read);
  });
});
