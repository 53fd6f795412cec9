import { describe, expect, it } from 'vitest';
import { align, FULL_TABLE_LIMIT } from './align';
import { compareVersions, type Comparison } from './compare';
import type { DocNode } from './document';
import { compareTitles } from './inline';
import { br, chip, code, doc, h, hr, image, li, ol, p, quote, show, task, tasks, text, ul } from './testing';

const compare = (before: DocNode | null, after: DocNode, titles: [string, string] = ['', '']): Comparison =>
  compareVersions({ before: before && { content: before, title: titles[0] }, after: { content: after, title: titles[1] } });

/** Each top-level block as "diff: inline view", or "=" for an unmarked block. */
const outline = (nodes: readonly DocNode[] | undefined): string[] =>
  (nodes ?? []).map((n) => {
    const diff = typeof n.attrs?.diff === 'string' ? n.attrs.diff : '=';
    return `${diff} ${n.type}: ${(n.content ?? []).every((c) => !c.content) ? show(n.content) : '…'}`;
  });

const LONG = 'The committee met on Tuesday to review the budget for the coming year and agreed on most items';

describe('alignment', () => {
  const seq = (s: string) => s.split('');
  it.each([
    ['', '', []],
    ['abc', 'abc', [[0, 0], [1, 1], [2, 2]]],
    ['abc', '', []],
    ['abcd', 'abxd', [[0, 0], [1, 1], [3, 3]]],
    // Ties advance the first sequence, so the later "b" of the second one is matched.
    ['ab', 'ba', [[1, 0]]],
    ['xaybz', 'aqb', [[1, 0], [3, 2]]],
  ])('%j against %j', (a, b, pairs) => {
    expect(align(seq(a), seq(b))).toEqual(pairs);
  });

  it('matches the middle with a full table up to the limit and leaves it unmatched beyond', () => {
    // Middles that differ at both ends, with every other element shared.
    const middle = (n: number, tag: string) =>
      Array.from({ length: n }, (_, i) => (i > 0 && i < n - 1 && i % 2 === 0 ? `same${i}` : `${tag}${i}`));
    const side = Math.sqrt(FULL_TABLE_LIMIT);
    const b = ['head', ...middle(side, 'b'), 'tail'];
    const within = align(['head', ...middle(side, 'a'), 'tail'], b);
    expect(within).toHaveLength(2 + (side - 2) / 2);
    const beyond = ['head', ...middle(side + 1, 'a'), 'tail'];
    expect(align(beyond, b)).toEqual([
      [0, 0],
      [beyond.length - 1, b.length - 1],
    ]);
  });
});

describe('comparison of documents', () => {
  it.each<[string, DocNode, DocNode, string[], [number, number, number]]>([
    ['one word inserted in a long paragraph', doc(p(LONG)), doc(p(LONG.replace('budget', 'draft budget'))), [
      `changed paragraph: ${LONG.replace('budget', '{+draft +}budget')}`,
    ], [0, 0, 1]],
    ['a paragraph rewritten completely', doc(p('Buy milk and bread'), p('keep')), doc(p('Call the plumber tomorrow morning'), p('keep')), [
      'removed paragraph: [-Buy milk and bread-]',
      'added paragraph: {+Call the plumber tomorrow morning+}',
      '= paragraph: keep',
    ], [1, 1, 0]],
    ['paragraphs alike at a similarity of 0.4 pair', doc(p('plan b')), doc(p('plan c d')), [
      'changed paragraph: plan [-b-]{+c d+}',
    ], [0, 0, 1]],
    ['paragraphs below a similarity of 0.4 do not', doc(p('plan b')), doc(p('plan c d e')), [
      'removed paragraph: [-plan b-]', 'added paragraph: {+plan c d e+}',
    ], [1, 1, 0]],
    ['a word made bold', doc(p('a big plan')), doc(p('a ', text('big', 'bold'), ' plan')), [
      'changed paragraph: a [-big-]{+<bold>big</bold>+} plan',
    ], [0, 0, 1]],
    ['an empty paragraph added', doc(p('one'), p('two')), doc(p('one'), p(), p('two')), [
      '= paragraph: one', '= paragraph: ', '= paragraph: two',
    ], [0, 0, 0]],
    ['an empty paragraph removed', doc(p('one'), p(), p('two')), doc(p('one'), p('two')), [
      '= paragraph: one', '= paragraph: two',
    ], [0, 0, 0]],
    ['several words rewritten read as one change', doc(p('The quick brown fox jumps')), doc(p('The slow red fox jumps')), [
      'changed paragraph: The [-quick brown-]{+slow red+} fox jumps',
    ], [0, 0, 1]],
    ['text typed into an empty paragraph', doc(p('a'), p(), p('c')), doc(p('a'), p('b'), p('c')), [
      '= paragraph: a', 'added paragraph: {+b+}', '= paragraph: c',
    ], [1, 0, 0]],
    ['a heading level changed', doc(h(1, 'Plan')), doc(h(2, 'Plan')), ['changed heading: Plan'], [0, 0, 1]],
    ['a code block edited is replaced', doc(code('let a = 1;')), doc(code('let a = 2;')), [
      'removed codeBlock: [-let a = 1;-]', 'added codeBlock: {+let a = 2;+}',
    ], [1, 1, 0]],
    ['blocks of different kinds never pair', doc(p('Plan for May')), doc(h(1, 'Plan for May')), [
      'removed paragraph: [-Plan for May-]', 'added heading: {+Plan for May+}',
    ], [1, 1, 0]],
    ['an image and a rule added', doc(p('a')), doc(p('a'), image('i1'), hr()), [
      '= paragraph: a', 'added image: ', 'added horizontalRule: ',
    ], [2, 0, 0]],
    ['a chip deleted and another inserted', doc(p('Call ', chip('e1', '2024-05-01'), ' Ann')), doc(p('Call ', chip('e2', '2024-06-01'), ' Ann')), [
      'changed paragraph: Call <eventDate> Ann',
    ], [0, 0, 1]],
    ['a line break inserted', doc(p('one two')), doc(p('one', br(), 'two')), [
      'changed paragraph: one[- -]<hardBreak>two',
    ], [0, 0, 1]],
    ['unknown kinds are opaque blocks', doc({ type: 'mystery', attrs: { v: 1 }, content: [p('x')] }),
      doc({ type: 'mystery', attrs: { v: 2 }, content: [p('x')] }), [
      'removed mystery: …', 'added mystery: …',
    ], [1, 1, 0]],
    ['the first version against nothing', doc(), doc(h(1, 'Title'), p(), p('Body')), [
      'added heading: {+Title+}', '= paragraph: ', 'added paragraph: {+Body+}',
    ], [2, 0, 0]],
  ])('%s', (_name, before, after, expected, [added, removed, changed]) => {
    const result = compare(before, after);
    expect(outline(result.doc.content)).toEqual(expected);
    expect(result.counts).toEqual({ added, removed, changed });
  });

  it('compares containers child by child and marks changed container attributes', () => {
    const before = doc(tasks(task(false, p('Buy milk')), task(false, p('Call Ann'))), ol(1, li(p('first')), li(p('second'))));
    const after = doc(tasks(task(true, p('Buy milk')), task(false, p('Call Ann today'))), ol(3, li(p('first')), li(p('second'))));
    const result = compare(before, after);
    const [list, numbered] = result.doc.content!;
    expect(list!.attrs?.diff).toBeUndefined();
    expect(list!.content!.map((item) => item.attrs?.diff ?? '=')).toEqual(['changed', '=']);
    expect(show(list!.content![1]!.content![0]!.content)).toBe('Call Ann{+ today+}');
    expect(numbered!.attrs).toEqual({ start: 3, diff: 'changed' });
    expect(result.counts).toEqual({ added: 0, removed: 0, changed: 3 });
  });

  it('pairs the only old and new paragraph inside a container however different they are', () => {
    const result = compare(doc(quote(p('Old words here'))), doc(quote(p('Entirely new sentence'))));
    expect(outline(result.doc.content![0]!.content)).toEqual(['changed paragraph: [-Old words here-]{+Entirely new sentence+}']);
    expect(result.counts).toEqual({ added: 0, removed: 0, changed: 1 });
  });

  it('marks every run inside an added or removed container', () => {
    const result = compare(doc(p('a')), doc(p('a'), ul(li(p('one')), li(p('two ', text('2', 'bold'))))));
    const list = result.doc.content![1]!;
    expect(list.attrs).toEqual({ diff: 'added' });
    expect(list.content!.map((item) => show(item.content![0]!.content))).toEqual(['{+one+}', '{+two +}{+<bold>2</bold>+}']);
    expect(result.counts).toEqual({ added: 1, removed: 0, changed: 0 });
  });

  it('resolves a gap beyond the table limit by pairing alone', () => {
    // Every block differs somewhere in a 3,000 × 3,000 middle: no anchors; identical blocks in
    // the gap stay as they are, edited paragraphs pair with their new form.
    const n = 3000;
    const old = (i: number) => (i % 5 === 0 ? code(`block ${i}`) : p(`paragraph number ${i} of the long document`));
    const edited = (i: number) => (i % 3 === 0 && i % 5 !== 0 ? p(`paragraph number ${i} of the edited document`) : old(i));
    const before = doc(p('the start'), ...Array.from({ length: n }, (_, i) => old(i)), p('the end'));
    const after = doc(p('the new start'), ...Array.from({ length: n }, (_, i) => edited(i)), p('the new end'));
    const result = compare(before, after);
    const expectedChanged = 2 + Array.from({ length: n }, (_, i) => i).filter((i) => i % 3 === 0 && i % 5 !== 0).length;
    expect(result.counts).toEqual({ added: 0, removed: 0, changed: expectedChanged });
    expect(result.doc.content).toHaveLength(n + 2);
    expect(result.doc.content![1]).toEqual(code('block 0'));
  });

  it('accepts documents that are not documents', () => {
    for (const value of [null, 42, 'not json', '{"type":"doc","content":"x"}', { content: [null, 7, { text: 5 }] }]) {
      const result = compareVersions({ before: { content: value, title: '' }, after: { content: doc(p('x')), title: '' } });
      expect(result.counts.added).toBeLessThanOrEqual(1);
    }
    const fromText = compareVersions({
      before: { content: JSON.stringify(doc(p('x'))), title: '' },
      after: { content: doc(p('x')), title: '' },
    });
    expect(fromText.counts).toEqual({ added: 0, removed: 0, changed: 0 });
  });

  it('finishes on deeply nested lists', () => {
    const nest = (depth: number, word: string): DocNode =>
      depth === 0 ? p(word) : ul(li(p(`level ${depth}`), nest(depth - 1, word)));
    const result = compare(doc(nest(200, 'old')), doc(nest(200, 'new')));
    expect(result.counts).toEqual({ added: 0, removed: 0, changed: 1 });
    expect(() => compare(doc(nest(3000, 'old')), doc(nest(3000, 'new')))).not.toThrow();
  });

  it('compares a 5 MiB document with one paragraph changed', () => {
    const line = (i: number) => `line ${i} of a very long note that someone pasted from a log file into the editor`;
    const lines = Array.from({ length: 60_000 }, (_, i) => line(i));
    const before = doc(...lines.map((t) => p(t)));
    expect(JSON.stringify(before).length).toBeGreaterThan(5 * 1024 * 1024);
    const after = doc(...lines.map((t, i) => p(i === 30_000 ? `${t} edited` : t)));
    const result = compare(before, after);
    expect(result.counts).toEqual({ added: 0, removed: 0, changed: 1 });
  }, 60_000);
});

describe('titles', () => {
  it.each([
    ['Plan', 'Plan', [{ op: 'keep', text: 'Plan' }]],
    ['', 'Plan', [{ op: 'ins', text: 'Plan' }]],
    ['Trip plan', 'Trip to Riga', [{ op: 'keep', text: 'Trip ' }, { op: 'del', text: 'plan' }, { op: 'ins', text: 'to Riga' }]],
    ['May budget draft', 'June budget final', [
      { op: 'del', text: 'May' }, { op: 'ins', text: 'June' }, { op: 'keep', text: ' budget ' },
      { op: 'del', text: 'draft' }, { op: 'ins', text: 'final' },
    ]],
  ])('%j → %j', (before, after, parts) => {
    expect(compareTitles(before, after)).toEqual(parts);
  });
});
