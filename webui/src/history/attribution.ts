// Who made a change: replaying the steps between two versions remembers, per word and per
// whole-block object, the author of the step that inserted or deleted it; the final comparison
// then names them.
import { compareDocuments } from './blocks';
import { isTextBlock, keyOf, Keys, type DocNode, type Mark } from './document';
import { DEL, INS } from './inline';

export interface AuthoredStep {
  content: DocNode;
  title: string;
  /** The names of the people who made the step. */
  by: string;
}

/** Blocks attributed as a whole, being atoms without words. */
const OBJECTS = new Set(['image', 'attachment', 'horizontalRule']);

const WORD_SPLIT = /[^\p{L}\p{M}\p{N}_]+/u;

const wordsOf = (text: string) => text.toLowerCase().split(WORD_SPLIT).filter((w) => w !== '');

/** The form the object had before the comparison gave it `diff` and `by`. */
function objectKey(node: DocNode): string {
  const { diff: _diff, by: _by, ...attrs } = node.attrs ?? {};
  const { attrs: _attrs, ...bare } = node;
  return keyOf(Object.keys(attrs).length > 0 ? { ...bare, attrs } : bare);
}

const diffMark = (node: DocNode): Mark | undefined => node.marks?.find((m) => m.type === INS || m.type === DEL);

interface Memory {
  words: Record<typeof INS | typeof DEL, Map<string, string>>;
  objects: Record<'added' | 'removed', Map<string, string>>;
  title: string | null;
  /** The author of every step, when they are all the same. */
  single: string | null;
}

function remember(before: DocNode, beforeTitle: string, steps: readonly AuthoredStep[]): Memory {
  const memory: Memory = {
    words: { [INS]: new Map(), [DEL]: new Map() },
    objects: { added: new Map(), removed: new Map() },
    title: null,
    single: steps.length > 0 && steps.every((s) => s.by === steps[0]!.by) ? steps[0]!.by : null,
  };
  let doc = before;
  let title = beforeTitle;
  const keys = new Keys();
  for (const step of steps) {
    const visit = (node: DocNode) => {
      const mark = diffMark(node);
      if (mark && node.text) for (const w of wordsOf(node.text)) memory.words[mark.type as typeof INS].set(w, step.by);
      const diff = node.attrs?.diff;
      if (OBJECTS.has(node.type) && (diff === 'added' || diff === 'removed')) memory.objects[diff].set(objectKey(node), step.by);
      node.content?.forEach(visit);
    };
    visit(compareDocuments(doc, step.content, keys).doc);
    if (step.title !== title) memory.title = step.by;
    doc = step.content;
    title = step.title;
  }
  return memory;
}

function name(node: DocNode, memory: Memory): DocNode {
  const mark = diffMark(node);
  if (mark && node.text !== undefined) {
    const map = memory.words[mark.type as typeof INS];
    const found = wordsOf(node.text).find((w) => map.has(w));
    const by = found !== undefined ? map.get(found)! : memory.single;
    if (by === null) return node;
    return { ...node, marks: node.marks!.map((m) => (m === mark ? { ...m, attrs: { ...m.attrs, by } } : m)) };
  }
  const diff = node.attrs?.diff;
  if (OBJECTS.has(node.type) && (diff === 'added' || diff === 'removed')) {
    const by = memory.objects[diff].get(objectKey(node)) ?? memory.single;
    return by === null ? node : { ...node, attrs: { ...node.attrs, by } };
  }
  if (!node.content) return node;
  const content = node.content.map((c) => name(c, memory));
  if (!isTextBlock(node)) return { ...node, content };
  const authors: string[] = [];
  for (const c of content) {
    const by = diffMark(c)?.attrs?.by;
    if (typeof by === 'string' && !authors.includes(by)) authors.push(by);
  }
  return authors.length > 0 ? { ...node, content, attrs: { ...node.attrs, by: authors.join(', ') } } : { ...node, content };
}

export interface Attribution {
  doc: DocNode;
  titleBy: string | null;
}

/** Names the authors of the marked changes of a comparison of `before` with the last step. */
export function attribute(
  compared: DocNode,
  before: { doc: DocNode; title: string },
  afterTitle: string,
  steps: readonly AuthoredStep[],
): Attribution {
  const memory = remember(before.doc, before.title, steps);
  const titleBy = memory.title ?? (before.title !== afterTitle ? memory.single : null);
  return { doc: name(compared, memory), titleBy };
}
