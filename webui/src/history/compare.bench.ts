// The comparison of two versions of a long note against a well-known word diff of the same two
// documents' plain texts, in the same run; and the case over the table limit on its own.
// Run: npx vitest bench --run src/history/compare.bench.ts
import { diffWords } from 'diff';
import { bench, describe } from 'vitest';
import { compareVersions } from './compare';
import type { DocNode } from './document';

const VOCABULARY = (
  'the a plan meeting draft report budget review notes idea garden travel will should could ' +
  'team project deadline friday monday call email update quarter numbers results list shop'
).split(' ');

function paragraph(seed: number, words = 40): string {
  let s = '';
  let x = seed * 2654435761;
  for (let i = 0; i < words; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    s += (i ? ' ' : '') + VOCABULARY[x % VOCABULARY.length]!;
  }
  return `${s}.`;
}

const asDoc = (texts: readonly string[]): DocNode => ({
  type: 'doc',
  content: texts.map((text) => ({ type: 'paragraph', content: [{ type: 'text', text }] })),
});

/** One word replaced and one inserted in every twentieth paragraph. */
function edit(text: string, i: number): string {
  const words = text.split(' ');
  words[(i * 7) % words.length] = 'changed';
  words.splice((i * 13) % words.length, 0, 'inserted');
  return words.join(' ');
}

const before = Array.from({ length: 2000 }, (_, i) => paragraph(i));
const after = before.map((t, i) => (i % 20 === 10 ? edit(t, i) : t));
const beforeDoc = asDoc(before);
const afterDoc = asDoc(after);
const beforeText = before.join('\n');
const afterText = after.join('\n');

describe('2,000 paragraphs, 5 % edited', () => {
  bench('comparison of the documents', () => {
    compareVersions({ before: { content: beforeDoc, title: 'Notes' }, after: { content: afterDoc, title: 'Notes' } });
  });
  bench('diffWords of the plain texts (baseline)', () => {
    diffWords(beforeText, afterText);
  });
});

// Every block of a 3,000 × 3,000 middle differs from its old form, so the 9,000,000 cells are
// over the table limit: no anchors, the gap is resolved by pairing alone.
const wide = Array.from({ length: 3000 }, (_, i) => paragraph(i, 20));
const wideBefore = asDoc(['first', ...wide, 'last']);
const wideEdited = asDoc(['first!', ...wide.map((t, i) => edit(t, i)), 'last!']);
const wideRewritten = asDoc(['first!', ...wide.map((_, i) => paragraph(i + 100_000, 20).toUpperCase()), 'last!']);

describe('3,000 × 3,000 blocks over the table limit', () => {
  bench('every block edited', () => {
    compareVersions({ before: { content: wideBefore, title: '' }, after: { content: wideEdited, title: '' } });
  }, { iterations: 5 });
  bench('every block rewritten (no pairs)', () => {
    compareVersions({ before: { content: wideBefore, title: '' }, after: { content: wideRewritten, title: '' } });
  }, { iterations: 2 });
});
