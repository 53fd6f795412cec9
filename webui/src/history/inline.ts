// Word-level comparison of inline content (and of titles): tokens, their alignment, and the
// grouping that makes a rewritten phrase read as one deletion followed by one insertion.
import { align, editScript, type Step } from './align';
import { keyOf, marksKey, type DocNode, type Mark } from './document';

export const INS = 'diffIns';
export const DEL = 'diffDel';

interface Token {
  key: string;
  /** Text of a text piece; null for a non-text inline node. */
  text: string | null;
  marks: Mark[] | undefined;
  marksKey: string;
  /** The whole node, for a non-text inline node. */
  node: DocNode | null;
  /** Only white space: such a kept token between two changes joins them. */
  blank: boolean;
}

// Runs of white space, runs of word characters, or one other character (a whole code point).
const PIECES = /\s+|[\p{L}\p{M}\p{N}_]+|[\s\S]/gu;
const BLANK = /^\s+$/u;

export function splitText(text: string): string[] {
  return text.match(PIECES) ?? [];
}

function tokenise(content: readonly DocNode[] | undefined): Token[] {
  const tokens: Token[] = [];
  for (const node of content ?? []) {
    if (node.type !== 'text') {
      tokens.push({ key: `n${keyOf(node)}`, text: null, marks: undefined, marksKey: '', node, blank: false });
      continue;
    }
    const marks = marksKey(node.marks);
    for (const piece of splitText(node.text ?? '')) {
      tokens.push({ key: `t${marks}\u0000${piece}`, text: piece, marks: node.marks, marksKey: marks, node: null, blank: BLANK.test(piece) });
    }
  }
  return tokens;
}

/** Inline content built piece by piece, neighbouring text with equal marks joined into one run. */
class Runs {
  private readonly out: DocNode[] = [];
  private pieces: string[] = [];
  private marks: Mark[] | undefined;
  private key: string | null = null;
  private readonly marked = new Map<string, Mark[]>();

  text(token: Token, change?: typeof INS | typeof DEL): void {
    const key = change ? `${token.marksKey}\u0001${change}` : token.marksKey;
    if (key !== this.key) {
      this.flush();
      this.key = key;
      this.marks = change ? this.withChange(token, key, change) : token.marks;
    }
    this.pieces.push(token.text!);
  }

  node(node: DocNode): void {
    this.flush();
    this.out.push(node);
  }

  done(): DocNode[] {
    this.flush();
    return this.out;
  }

  private withChange(token: Token, key: string, change: string): Mark[] {
    let marks = this.marked.get(key);
    if (!marks) this.marked.set(key, (marks = [...(token.marks ?? []), { type: change }]));
    return marks;
  }

  private flush(): void {
    if (this.pieces.length > 0) {
      const text = this.pieces.join('');
      this.out.push(this.marks ? { type: 'text', text, marks: this.marks } : { type: 'text', text });
      this.pieces = [];
    }
    this.key = null;
  }
}

/** Runs of changes, each extended over a blank kept token that directly precedes another change. */
function groups<T extends { blank: boolean }>(steps: readonly Step<T>[]): Array<{ kept: T } | { changes: Step<T>[] }> {
  const out: Array<{ kept: T } | { changes: Step<T>[] }> = [];
  let i = 0;
  while (i < steps.length) {
    const step = steps[i]!;
    if (step.op === 'keep') {
      out.push({ kept: step.after });
      i++;
      continue;
    }
    const changes: Step<T>[] = [];
    while (i < steps.length) {
      const s = steps[i]!;
      const next = steps[i + 1];
      if (s.op !== 'keep' || (s.before.blank && next !== undefined && next.op !== 'keep')) {
        changes.push(s);
        i++;
      } else break;
    }
    out.push({ changes });
  }
  return out;
}

/** The compared inline content: deletions marked `diffDel`, insertions `diffIns`. */
export function compareInline(before: readonly DocNode[] | undefined, after: readonly DocNode[] | undefined): DocNode[] {
  const a = tokenise(before);
  const b = tokenise(after);
  const pairs = align(
    a.map((t) => t.key),
    b.map((t) => t.key),
  );
  const runs = new Runs();
  for (const part of groups(editScript(a, b, pairs))) {
    if ('kept' in part) {
      const token = part.kept;
      if (token.node) runs.node(token.node);
      else runs.text(token);
      continue;
    }
    // Deleted non-text nodes are left out; kept blanks inside the group show on both sides.
    for (const s of part.changes) if (s.op !== 'ins' && s.before.text !== null) runs.text(s.before, DEL);
    for (const s of part.changes) {
      if (s.op === 'del') continue;
      if (s.after.node) runs.node(s.after.node);
      else runs.text(s.after, INS);
    }
  }
  return runs.done();
}

export interface TitlePart {
  op: 'keep' | 'del' | 'ins';
  text: string;
}

/** Two titles as a sequence of kept, deleted and inserted parts. */
export function compareTitles(before: string, after: string): TitlePart[] {
  const token = (piece: string) => ({ piece, blank: BLANK.test(piece) });
  const a = splitText(before).map(token);
  const b = splitText(after).map(token);
  const pairs = align(
    a.map((t) => t.piece),
    b.map((t) => t.piece),
  );
  const parts: TitlePart[] = [];
  const push = (op: TitlePart['op'], text: string) => {
    const last = parts[parts.length - 1];
    if (last && last.op === op) last.text += text;
    else parts.push({ op, text });
  };
  for (const part of groups(editScript(a, b, pairs))) {
    if ('kept' in part) {
      push('keep', part.kept.piece);
      continue;
    }
    for (const s of part.changes) if (s.op !== 'ins') push('del', s.before.piece);
    for (const s of part.changes) if (s.op !== 'del') push('ins', s.after.piece);
  }
  return parts;
}
