import { describe, expect, it } from 'vitest';
import { compareVersions, type StepInput } from './compare';
import type { DocNode } from './document';
import { doc, hr, image, p } from './testing';

/** "text:author" for every marked run, "type:author" for marked objects, "by=…" for blocks. */
function authors(node: DocNode): string[] {
  const out: string[] = [];
  const visit = (n: DocNode) => {
    const mark = n.marks?.find((m) => m.type === 'diffIns' || m.type === 'diffDel');
    if (mark) out.push(`${mark.type === 'diffIns' ? '+' : '-'}${n.text}:${String(mark.attrs?.by ?? '?')}`);
    n.content?.forEach(visit);
    if (n.type !== 'text' && n.type !== 'doc' && n.attrs?.by !== undefined) out.push(`${n.type} by=${String(n.attrs.by)}`);
  };
  visit(node);
  return out;
}

const step = (content: DocNode, by: string, title = 'Plan'): StepInput => ({ content, title, by });

describe('who made a change', () => {
  const base = doc(p('Buy milk and bread'));

  it.each<[string, StepInput[], DocNode, string[]]>([
    ['each inserted word names the step that typed it', [
      step(doc(p('Buy milk and fresh bread')), 'Ann'),
      step(doc(p('Buy milk and fresh bread'), p('Call Bob')), 'Bob'),
    ], doc(p('Buy milk and fresh bread'), p('Call Bob')), [
      '+fresh :Ann', 'paragraph by=Ann', '+Call Bob:Bob', 'paragraph by=Bob',
    ]],
    ['a deleted word names the step that deleted it', [
      step(doc(p('Buy milk and bread'), p('more')), 'Ann'),
      step(doc(p('Buy bread'), p('more')), 'Bob'),
    ], doc(p('Buy bread'), p('more')), [
      '-milk and :Bob', 'paragraph by=Bob', '+more:Ann', 'paragraph by=Ann',
    ]],
    ['a paragraph changed by two people names both', [
      step(doc(p('Buy oat milk and bread')), 'Ann'),
      step(doc(p('Buy oat milk and rye bread')), 'Bob'),
    ], doc(p('Buy oat milk and rye bread')), ['+oat :Ann', '+ rye:Bob', 'paragraph by=Ann, Bob']],
    ['with one author throughout, runs without words still get a name', [
      step(doc(p('Buy milk and bread!')), 'Ann'),
      step(doc(p('Buy milk and bread!!')), 'Ann'),
    ], doc(p('Buy milk and bread!!')), ['+!!:Ann', 'paragraph by=Ann']],
    ['with several authors, runs without words stay unnamed', [
      step(doc(p('Buy milk and bread!')), 'Ann'),
      step(doc(p('Buy milk and bread!'), p('x')), 'Bob'),
    ], doc(p('Buy milk and bread!')), ['+!:?']],
    ['images and rules are named by their own key', [
      step(doc(p('Buy milk and bread'), image('i1')), 'Ann'),
      step(doc(p('Buy milk and bread'), image('i1'), hr()), 'Bob'),
    ], doc(p('Buy milk and bread'), image('i1'), hr()), ['image by=Ann', 'horizontalRule by=Bob']],
  ])('%s', (_name, steps, current, expected) => {
    const result = compareVersions({ before: { content: base, title: 'Plan' }, after: { content: current, title: 'Plan' }, steps });
    expect(authors(result.doc)).toEqual(expected);
  });

  it.each<[string, string[], string | null]>([
    ['the last step that changed the title', ['Plan', 'Plan B', 'Plan B', 'Plan C'], 'Dan'],
    ['nobody when the title stayed', ['Plan', 'Plan', 'Plan', 'Plan'], null],
    ['the author of a title changed and changed back', ['Plan', 'Plan B', 'Plan', 'Plan'], 'Bob'],
  ])('the title is attributed to %s', (_name, [start, ...titles], expected) => {
    const names = ['Ann', 'Bob', 'Dan'];
    const steps = titles.map((title, i) => step(base, names[i]!, title));
    const result = compareVersions({
      before: { content: base, title: start! },
      after: { content: base, title: titles[titles.length - 1]! },
      steps,
    });
    expect(result.titleBy).toBe(expected);
  });

  it('names the single author of a title change it did not see happen', () => {
    const result = compareVersions({
      before: { content: base, title: 'Plan' },
      after: { content: base, title: 'Plan B' },
      steps: [step(base, 'Ann', 'Plan')],
    });
    expect(result.titleBy).toBe('Ann');
  });

  it('finishes a thousand steps', () => {
    const steps = Array.from({ length: 1000 }, (_, i) =>
      step(doc(...Array.from({ length: 20 }, (_, k) => p(`line ${k} edited ${k === i % 20 ? i : 0}`))), i % 2 ? 'Ann' : 'Bob'),
    );
    const result = compareVersions({ before: null, after: { content: steps[999]!.content, title: '' }, steps });
    expect(result.counts.added).toBe(20);
  }, 30_000);
});
