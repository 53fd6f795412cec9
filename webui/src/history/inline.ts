// Word-level comparison of inline content (and of titles): tokens, their alignment, and the
// grouping that makes a rewritten phrase read as one deletion followed by one insertion.
import { align, editScript, type Step } from './align';
import { addMark, keyOf, marksKey, type DocNode, type Mark } from './document';

export const INS = 'diffIns';
export const DEL = 'diffDel';

interface Token {
  key: string;
  /** A text piece carrying its marks, or a whole non-text inline node. */
  node: DocNode;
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
      tokens.push({ key: `n${keyOf(node)}`, node, blank: false });
      continue;
    }
    const marks = marksKey(node.marks);
    for (const piece of splitText(node.text ?? '')) {
      const pieceNode: DocNode = node.marks ? { type: 'text', text: piece, marks: node.marks } : { type: 'text', text: piece };
      tokens.push({ key: `t${marks}\u0000${piece}`, node: pieceNode, blank: BLANK.test(piece) });
    }
  }
  return tokens;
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

/** Joins neighbouring text nodes whose marks are equal. */
export function mergeRuns(nodes: readonly DocNode[]): DocNode[] {
  const out: DocNode[] = [];
  let lastKey: string | null = null;
  for (const node of nodes) {
    if (node.type === 'text') {
      if (node.text === '') continue;
      const key = marksKey(node.marks);
      const last = out[out.length - 1];
      if (last && last.type === 'text' && key === lastKey) {
        out[out.length - 1] = { ...last, text: (last.text ?? '') + (node.text ?? '') };
        continue;
      }
      out.push(node);
      lastKey = key;
    } else {
      out.push(node);
      lastKey = null;
    }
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
  const out: DocNode[] = [];
  const del: Mark = { type: DEL };
  const ins: Mark = { type: INS };
  for (const part of groups(editScript(a, b, pairs))) {
    if ('kept' in part) {
      out.push(part.kept.node);
      continue;
    }
    for (const s of part.changes) {
      if (s.op === 'ins' || s.before.node.type !== 'text') continue;
      out.push(addMark(s.before.node, del));
    }
    for (const s of part.changes) {
      if (s.op === 'del') continue;
      const node = s.after.node;
      out.push(node.type === 'text' ? addMark(node, ins) : node);
    }
  }
  return mergeRuns(out);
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
