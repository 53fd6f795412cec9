// For random edits of random documents, the comparison must hold both versions: without the
// deleted text and removed blocks it reads as the new document, without the inserted text and
// added blocks as the old one.
import { describe, expect, it } from 'vitest';
import { compareDocuments } from './blocks';
import { asDocument, isContainer, isTextBlock, type DocNode } from './document';
import { DEL, INS } from './inline';
import { br, chip, code, doc, h, hr, image, li, ol, p, quote, task, tasks, text, ul } from './testing';

/** Deterministic pseudo-random numbers (mulberry32), so that a failure can be replayed. */
function random(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T,>(items: readonly T[]): T => items[int(items.length)]!;
  return { next, int, pick };
}
type Random = ReturnType<typeof random>;

const WORDS = ['plan', 'note', 'May', 'budget', 'Ann', 'über', 'год', '42', 'a', 'the', 'draft', '日本'];
const GLUE = [' ', ' ', ' ', ', ', '. ', '  ', '-', '\u00a0'];
const MARKS = ['bold', 'italic', 'strike', 'code'];

function phrase(r: Random, words = 1 + r.int(8)): string {
  let s = r.pick(WORDS);
  for (let i = 1; i < words; i++) s += r.pick(GLUE) + r.pick(WORDS);
  return s;
}

function inline(r: Random): DocNode[] {
  const out: DocNode[] = [];
  for (let n = 1 + r.int(3); n > 0; n--) {
    const roll = r.next();
    if (roll < 0.1) out.push(chip(`e${r.int(5)}`, `2024-05-0${1 + r.int(9)}`));
    else if (roll < 0.15) out.push(br());
    else if (roll < 0.4) out.push(text(phrase(r), r.pick(MARKS)));
    else out.push(text(phrase(r)));
  }
  return out;
}

function block(r: Random, depth: number): DocNode {
  const roll = r.next();
  const children = (make: () => DocNode) => Array.from({ length: 1 + r.int(3) }, make);
  if (depth < 3 && roll < 0.1) return ul(...children(() => li(...children(() => block(r, depth + 1)))));
  if (depth < 3 && roll < 0.16) return tasks(...children(() => task(r.next() < 0.5, p(...inline(r)))));
  if (depth < 3 && roll < 0.2) return ol(1 + r.int(3), ...children(() => li(p(...inline(r)))));
  if (depth < 3 && roll < 0.24) return quote(...children(() => block(r, depth + 1)));
  if (roll < 0.28) return code(phrase(r), r.pick(['js', null]));
  if (roll < 0.3) return image(`i${r.int(4)}`);
  if (roll < 0.32) return hr();
  if (roll < 0.38) return p();
  if (roll < 0.46) return h(1 + r.int(3), ...inline(r));
  return p(...inline(r));
}

const randomDoc = (r: Random) => doc(...Array.from({ length: r.int(10) }, () => block(r, 0)));

/** Every list of blocks in the document (the root's and each container's). */
function blockLists(node: DocNode, out: DocNode[][] = []): DocNode[][] {
  if (node.type === 'doc' || isContainer(node)) {
    node.content ??= [];
    out.push(node.content);
    for (const child of node.content) blockLists(child, out);
  }
  return out;
}

function textBlocks(node: DocNode, out: DocNode[] = []): DocNode[] {
  if (isTextBlock(node)) out.push(node);
  else for (const child of node.content ?? []) textBlocks(child, out);
  return out;
}

function edit(r: Random, original: DocNode): DocNode {
  const copy = structuredClone(original);
  for (let n = 1 + r.int(5); n > 0; n--) {
    const lists = blockLists(copy);
    const list = r.pick(lists);
    const blocks = textBlocks(copy).filter((b) => b.type !== 'codeBlock');
    const roll = r.next();
    if (roll < 0.15 || list.length === 0) list.splice(r.int(list.length + 1), 0, block(r, 2));
    else if (roll < 0.25) list.splice(r.int(list.length), 1);
    else if (roll < 0.3) list.splice(r.int(list.length + 1), 0, ...list.splice(r.int(list.length), 1));
    else if (roll < 0.35) {
      const target = r.pick(list);
      if (target.type === 'taskItem') target.attrs = { checked: r.next() < 0.5 };
      if (target.type === 'heading') target.attrs = { level: 1 + r.int(3) };
    } else if (blocks.length > 0) {
      const target = r.pick(blocks);
      const content = (target.content ??= []);
      const texts = content.filter((c) => c.type === 'text');
      const which = r.next();
      if (which < 0.3 || texts.length === 0) content.splice(r.int(content.length + 1), 0, ...inline(r));
      else if (which < 0.5) content.splice(r.int(content.length), 1);
      else {
        const t = r.pick(texts);
        const words = (t.text ?? '').split(' ');
        const at = r.int(words.length + 1);
        if (which < 0.7) words.splice(at, 0, r.pick(WORDS));
        else if (which < 0.85) words.splice(at, 1);
        else t.marks = t.marks?.length ? undefined : [{ type: r.pick(MARKS) }];
        t.text = words.join(' ');
        if (t.marks === undefined) delete t.marks;
      }
    }
  }
  return copy;
}

/** The texts of the non-empty text blocks, in order, skipping blocks and text runs as told. */
function texts(node: DocNode, skipBlock: string, skipMark: string, out: string[] = []): string[] {
  if (node.attrs?.diff === skipBlock) return out;
  if (isTextBlock(node)) {
    const s = (node.content ?? [])
      .filter((c) => c.type === 'text' && !c.marks?.some((m) => m.type === skipMark))
      .map((c) => c.text)
      .join('');
    if (s !== '') out.push(s);
    return out;
  }
  for (const child of node.content ?? []) texts(child, skipBlock, skipMark, out);
  return out;
}

describe('comparison holds both versions', () => {
  it('for 500 random documents and edits', () => {
    for (let seed = 1; seed <= 500; seed++) {
      const r = random(seed);
      const before = asDocument(randomDoc(r));
      const after = asDocument(edit(r, before));
      const { doc: compared } = compareDocuments(before, after);
      expect(texts(compared, 'removed', DEL), `new text, seed ${seed}`).toEqual(texts(after, '', ''));
      expect(texts(compared, 'added', INS), `old text, seed ${seed}`).toEqual(texts(before, '', ''));
    }
  });
});
