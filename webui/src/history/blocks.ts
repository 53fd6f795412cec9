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

interface WordInfo {
  seq: number[];
  sorted: number[];
  /** A paragraph or heading without content, which pairs with any of its kind. */
  empty: boolean;
}

/** Words of blocks as integer ids, shared by all blocks of one comparison. */
class Words {
  private readonly ids = new Map<string, number>();
  private readonly cache = new Map<DocNode, WordInfo>();

  of(node: DocNode): WordInfo {
    let words = this.cache.get(node);
    if (words) return words;
    const list = wordsText(node).split(/\s+/u).filter((w) => w !== '');
    const seq = list.map((w) => {
      let id = this.ids.get(w);
      if (id === undefined) this.ids.set(w, (id = this.ids.size));
      return id;
    });
    words = { seq, sorted: seq.slice().sort((x, y) => x - y), empty: isEmptyBlock(node) };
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

/**
 * Alike from a similarity of 0.4: 2 × aligned / total ≥ 0.4, that is 5 × aligned ≥ total, in
 * integers. The shorter length and the common word count bound the aligned count, and turn most
 * hopeless candidates of a large gap away before any table is filled.
 */
function alike(x: WordInfo, y: WordInfo): boolean {
  const total = x.seq.length + y.seq.length;
  if (total === 0) return true;
  const enough = (n: number) => 5 * n >= total;
  if (!enough(Math.min(x.seq.length, y.seq.length))) return false;
  if (!enough(commonCount(x.sorted, y.sorted))) return false;
  return enough(alignIds(x.seq, y.seq).length);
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
    // A large gap is scanned once per old block: what each new block offers is read up front.
    const words = after.map((n) => (isProseBlock(n) ? this.words.of(n) : null));
    let used = 0;
    for (const old of before) {
      const k = this.partner(old, after, words, used, onePair);
      if (k < 0) {
        this.emitRemoved(old, out);
        continue;
      }
      for (; used < k; used++) this.emitAdded(after[used]!, out);
      this.emitPair(old, after[k]!, out);
      used = k + 1;
    }
    for (; used < after.length; used++) this.emitAdded(after[used]!, out);
  }

  /** The first new block from `from` on that pairs with `old`, or -1. */
  private partner(
    old: DocNode,
    after: readonly DocNode[],
    words: readonly (WordInfo | null)[],
    from: number,
    onePair: boolean,
  ): number {
    const type = old.type;
    if (isContainer(old)) {
      for (let k = from; k < after.length; k++) if (after[k]!.type === type) return k;
    } else if (isProseBlock(old)) {
      const x = this.words.of(old);
      for (let k = from; k < after.length; k++) {
        if (after[k]!.type !== type) continue;
        const y = words[k]!;
        if (x.empty || y.empty || onePair || alike(x, y)) return k;
      }
    } else {
      // Code blocks, images, attachments, rules and unknown kinds match only when identical.
      const key = this.keys.of(old);
      for (let k = from; k < after.length; k++) if (after[k]!.type === type && this.keys.of(after[k]!) === key) return k;
    }
    return -1;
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
