// Comparison of two documents block by block: identical blocks anchor the walk, the blocks
// between anchors are paired by kind and likeness, and each pair is compared in depth.
import { align, alignIds } from './align';
import {
  addMark,
  attrsKey,
  isContainer,
  isEmptyBlock,
  isProseBlock,
  isTextBlock,
  Keys,
  wordsText,
  withAttrs,
  type DocNode,
  type Mark,
} from './document';
import { compareInline, DEL, INS } from './inline';

export interface Counts {
  added: number;
  removed: number;
  changed: number;
}

export interface BlockComparison {
  doc: DocNode;
  counts: Counts;
}

/** Words of blocks as integer ids, shared by all blocks of one comparison. */
class Words {
  private readonly ids = new Map<string, number>();
  private readonly cache = new Map<DocNode, { seq: number[]; sorted: number[] }>();

  of(node: DocNode): { seq: number[]; sorted: number[] } {
    let words = this.cache.get(node);
    if (words) return words;
    const list = wordsText(node).split(/\s+/u).filter((w) => w !== '');
    const seq = list.map((w) => {
      let id = this.ids.get(w);
      if (id === undefined) this.ids.set(w, (id = this.ids.size));
      return id;
    });
    words = { seq, sorted: seq.slice().sort((x, y) => x - y) };
    this.cache.set(node, words);
    return words;
  }
}

function commonCount(a: readonly number[], b: readonly number[]): number {
  let i = 0;
  let j = 0;
  let common = 0;
  while (i < a.length && j < b.length) {
    if (a[i] === b[j]) {
      common++;
      i++;
      j++;
    } else if (a[i]! < b[j]!) i++;
    else j++;
  }
  return common;
}

/** Share of aligned words: 2 × aligned / (words of both); 1 when both are empty. */
export function similarity(a: DocNode, b: DocNode): number {
  const words = new Words();
  const x = words.of(a).seq;
  const y = words.of(b).seq;
  if (x.length + y.length === 0) return 1;
  return (2 * alignIds(x, y).length) / (x.length + y.length);
}

class BlockComparer {
  readonly counts: Counts = { added: 0, removed: 0, changed: 0 };
  private readonly words = new Words();

  constructor(private readonly keys: Keys) {}

  compareLists(before: readonly DocNode[], after: readonly DocNode[], inContainer: boolean): DocNode[] {
    const pairs = align(before.map(this.keys.of), after.map(this.keys.of));
    const out: DocNode[] = [];
    let i = 0;
    let j = 0;
    for (const [pi, pj] of pairs) {
      this.gap(before.slice(i, pi), after.slice(j, pj), inContainer, out);
      out.push(after[pj]!);
      i = pi + 1;
      j = pj + 1;
    }
    this.gap(before.slice(i), after.slice(j), inContainer, out);
    return out;
  }

  private gap(before: readonly DocNode[], after: readonly DocNode[], inContainer: boolean, out: DocNode[]): void {
    const onePair = inContainer && before.length === 1 && after.length === 1;
    let used = 0;
    for (const old of before) {
      let k = used;
      while (k < after.length && !this.pairs(old, after[k]!, onePair)) k++;
      if (k === after.length) {
        this.emitRemoved(old, out);
        continue;
      }
      for (; used < k; used++) this.emitAdded(after[used]!, out);
      this.emitPair(old, after[k]!, out);
      used = k + 1;
    }
    for (; used < after.length; used++) this.emitAdded(after[used]!, out);
  }

  private pairs(old: DocNode, next: DocNode, onePair: boolean): boolean {
    if (old.type !== next.type) return false;
    if (isContainer(old)) return true;
    if (isProseBlock(old)) return isEmptyBlock(old) || isEmptyBlock(next) || onePair || this.alike(old, next);
    // Code blocks, images, attachments, rules and unknown kinds match only when identical.
    return this.keys.of(old) === this.keys.of(next);
  }

  private alike(a: DocNode, b: DocNode): boolean {
    const x = this.words.of(a);
    const y = this.words.of(b);
    const total = x.seq.length + y.seq.length;
    if (total === 0) return true;
    // Alike from a similarity of 0.4: 2 × aligned / total ≥ 0.4, that is 5 × aligned ≥ total, in
    // integers. The shorter length and the common word count bound the aligned count, and turn
    // most hopeless candidates of a large gap away before any table is filled.
    const enough = (n: number) => 5 * n >= total;
    if (!enough(Math.min(x.seq.length, y.seq.length))) return false;
    if (!enough(commonCount(x.sorted, y.sorted))) return false;
    return enough(alignIds(x.seq, y.seq).length);
  }

  private emitAdded(node: DocNode, out: DocNode[]): void {
    if (isProseBlock(node) && isEmptyBlock(node)) {
      out.push(node);
      return;
    }
    this.counts.added++;
    out.push(withAttrs(markRuns(node, { type: INS }), { diff: 'added' }));
  }

  private emitRemoved(node: DocNode, out: DocNode[]): void {
    if (isProseBlock(node) && isEmptyBlock(node)) return;
    this.counts.removed++;
    out.push(withAttrs(markRuns(node, { type: DEL }), { diff: 'removed' }));
  }

  private emitPair(old: DocNode, next: DocNode, out: DocNode[]): void {
    // Blocks left unanchored can still be equal (a moved block, or a gap over the table limit).
    if (this.keys.of(old) === this.keys.of(next)) {
      out.push(next);
      return;
    }
    if (isContainer(next)) {
      const content = this.compareLists(old.content ?? [], next.content ?? [], true);
      if (attrsKey(old) === attrsKey(next)) out.push({ ...next, content });
      else {
        this.counts.changed++;
        out.push({ ...withAttrs(next, { diff: 'changed' }), content });
      }
      return;
    }
    if (isEmptyBlock(old)) {
      this.emitAdded(next, out);
      return;
    }
    if (isEmptyBlock(next)) {
      this.emitRemoved(old, out);
      return;
    }
    this.counts.changed++;
    out.push({ ...withAttrs(next, { diff: 'changed' }), content: compareInline(old.content, next.content) });
  }
}

/** Every text run inside the node's text blocks gets the mark. */
function markRuns(node: DocNode, mark: Mark): DocNode {
  if (!node.content) return node;
  if (isTextBlock(node)) return { ...node, content: node.content.map((c) => (c.type === 'text' ? addMark(c, mark) : c)) };
  return { ...node, content: node.content.map((c) => markRuns(c, mark)) };
}

/** `keys` may be shared by comparisons of the same documents (a chain of steps). */
export function compareDocuments(before: DocNode, after: DocNode, keys = new Keys()): BlockComparison {
  const comparer = new BlockComparer(keys);
  const content = comparer.compareLists(before.content ?? [], after.content ?? [], false);
  return { doc: { ...after, content }, counts: comparer.counts };
}
