// Editor documents as plain JSON trees, the form versions arrive in from the service. A version
// may come from an older or newer app, so anything is accepted and brought into one shape:
// unknown kinds and marks survive as they are and are compared as opaque values.
import type { DocJson } from '@fernquill/document';

/** A node of the shared document schema's JSON form (the comparison adds its own marks and attributes). */
export type DocNode = DocJson;
export type Mark = NonNullable<DocJson['marks']>[number];

export const EMPTY_DOC: DocNode = { type: 'doc', content: [] };

// Containers pair with any container of their kind and are compared child list against child list.
const CONTAINERS = new Set([
  'bulletList',
  'orderedList',
  'taskList',
  'listItem',
  'taskItem',
  'blockquote',
  'table',
  'tableRow',
  'tableCell',
  'tableHeader',
]);

export const isContainer = (node: DocNode): boolean => CONTAINERS.has(node.type);

/** Blocks whose inline content is compared word by word. */
export const isProseBlock = (node: DocNode): boolean => node.type === 'paragraph' || node.type === 'heading';

/** Blocks holding inline content: their text runs carry the inserted and deleted marks. */
export const isTextBlock = (node: DocNode): boolean => isProseBlock(node) || node.type === 'codeBlock';

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function normaliseMarks(value: unknown): Mark[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const marks: Mark[] = [];
  for (const m of value) {
    if (!isRecord(m) || typeof m.type !== 'string') continue;
    marks.push(isRecord(m.attrs) && Object.keys(m.attrs).length > 0 ? { type: m.type, attrs: m.attrs } : { type: m.type });
  }
  return marks.length > 0 ? marks : undefined;
}

// Nesting beyond this is flattened into an opaque leaf so that no walk can exhaust the stack.
const MAX_DEPTH = 1000;

function normaliseNode(value: unknown, depth: number): DocNode | null {
  if (!isRecord(value)) return null;
  const type = typeof value.type === 'string' ? value.type : 'unknown';
  const node: DocNode = { type };
  // An empty attribute object and none are the same, or equal blocks would not match.
  if (isRecord(value.attrs) && Object.keys(value.attrs).length > 0) node.attrs = value.attrs;
  if (type === 'text') {
    node.text = typeof value.text === 'string' ? value.text : '';
    const marks = normaliseMarks(value.marks);
    if (marks) node.marks = marks;
    return node;
  }
  if (Array.isArray(value.content)) {
    if (depth >= MAX_DEPTH) {
      node.attrs = { ...node.attrs, truncated: true };
      return node;
    }
    const content: DocNode[] = [];
    for (const child of value.content) {
      const n = normaliseNode(child, depth + 1);
      if (n) content.push(n);
    }
    node.content = content;
  }
  const marks = normaliseMarks(value.marks);
  if (marks) node.marks = marks;
  return node;
}

/** Any JSON value as a document: a `doc` root with its children; anything else as an empty one. */
export function asDocument(value: unknown): DocNode {
  const text = typeof value === 'string' ? tryParse(value) : value;
  const node = normaliseNode(text, 0);
  if (!node) return EMPTY_DOC;
  if (node.type !== 'doc') return { type: 'doc', content: [node] };
  return node.content ? node : { ...node, content: [] };
}

function tryParse(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

/**
 * Serialised forms (JSON text) of nodes, memoised for one comparison and built from the
 * children's forms, so that nested containers are not serialised once per level.
 */
export class Keys {
  private readonly known = new Map<DocNode, string>();

  readonly of = (node: DocNode): string => {
    // Text nodes are only ever reached through their block, whose key is kept.
    if (node.type === 'text') return textKey(node);
    let key = this.known.get(node);
    if (key !== undefined) return key;
    key = `{"type":${JSON.stringify(node.type)}`;
    if (node.attrs !== undefined) key += `,"attrs":${JSON.stringify(node.attrs)}`;
    if (node.content !== undefined) key += `,"content":[${node.content.map(this.of).join(',')}]`;
    if (node.text !== undefined) key += `,"text":${JSON.stringify(node.text)}`;
    if (node.marks !== undefined) key += `,"marks":${JSON.stringify(node.marks)}`;
    key += '}';
    this.known.set(node, key);
    return key;
  };
}

function textKey(node: DocNode): string {
  let key = '{"type":"text"';
  if (node.attrs !== undefined) key += `,"attrs":${JSON.stringify(node.attrs)}`;
  key += `,"text":${JSON.stringify(node.text ?? '')}`;
  if (node.marks !== undefined) key += `,"marks":${JSON.stringify(node.marks)}`;
  return `${key}}`;
}

/** The serialised form of a single node. */
export const keyOf = (node: DocNode): string => new Keys().of(node);

export const attrsKey = (node: DocNode): string => (node.attrs ? JSON.stringify(node.attrs) : '');

export const marksKey = (marks: readonly Mark[] | undefined): string => (marks && marks.length > 0 ? JSON.stringify(marks) : '');

/** All descendant text, concatenated. */
export function textOf(node: DocNode): string {
  if (node.text !== undefined) return node.text;
  if (!node.content) return '';
  let text = '';
  for (const child of node.content) text += textOf(child);
  return text;
}

/** The text of a block for telling words apart: inline nodes other than text separate words. */
export function wordsText(node: DocNode): string {
  if (node.text !== undefined) return node.text;
  if (!node.content) return node.type === 'text' ? '' : ' ';
  let text = '';
  for (const child of node.content) text += wordsText(child);
  return text;
}

/** A paragraph or heading with no inline content at all. */
export const isEmptyBlock = (node: DocNode): boolean =>
  !node.content || node.content.every((c) => c.type === 'text' && c.text === '');

export function withAttrs(node: DocNode, attrs: Record<string, unknown>): DocNode {
  return { ...node, attrs: { ...node.attrs, ...attrs } };
}

export function addMark(node: DocNode, mark: Mark): DocNode {
  return { ...node, marks: [...(node.marks ?? []), mark] };
}
