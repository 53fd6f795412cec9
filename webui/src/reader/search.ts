// Book search: a query of at least 2 characters, white space collapsed, found without case in
// the chapters' plain text in order, up to 200 hits with some context around each.
import { textPieces } from './text';

export const HIT_LIMIT = 200;
export const BEFORE = 40;
export const AFTER = 60;

export interface Hit {
  index: number;
  /** Which occurrence in its chapter (0 for the first). */
  occurrence: number;
  before: string;
  match: string;
  after: string;
}

/** The query as searched, or null when it is too short. */
export function searchQuery(raw: string): string | null {
  const query = raw.replace(/\s+/g, ' ').trim();
  return query.length >= 2 ? query : null;
}

/** Lower case that keeps every character in its place, so offsets stay true. */
export function fold(text: string): string {
  let out = '';
  for (const ch of text) {
    const lower = ch.toLowerCase();
    out += lower.length === ch.length ? lower : ch;
  }
  return out;
}

/** Every start of the (folded) query in the (folded) text, without overlaps. */
function starts(folded: string, query: string): number[] {
  const found: number[] = [];
  for (let at = folded.indexOf(query); at >= 0; at = folded.indexOf(query, at + query.length)) found.push(at);
  return found;
}

export async function searchBook(
  chapters: number,
  text: (index: number) => Promise<string>,
  raw: string,
  signal?: { cancelled: boolean },
): Promise<Hit[]> {
  const query = searchQuery(raw);
  if (!query) return [];
  const folded = fold(query);
  const hits: Hit[] = [];
  for (let index = 0; index < chapters && hits.length < HIT_LIMIT; index++) {
    if (signal?.cancelled) break;
    let chapter: string;
    try {
      chapter = await text(index);
    } catch {
      continue;
    }
    const found = starts(fold(chapter), folded);
    for (let occurrence = 0; occurrence < found.length && hits.length < HIT_LIMIT; occurrence++) {
      const at = found[occurrence]!;
      hits.push({
        index,
        occurrence,
        before: chapter.slice(Math.max(0, at - BEFORE), at),
        match: chapter.slice(at, at + query.length),
        after: chapter.slice(at + query.length, at + query.length + AFTER),
      });
    }
  }
  return hits;
}

export interface TextRange {
  startNode: Text;
  startOffset: number;
  endNode: Text;
  endOffset: number;
}

/**
 * The n-th occurrence of the query in a shown chapter, counted over the same collapsed text
 * that searchBook looked in.
 */
export function locateOccurrence(root: Node, raw: string, occurrence: number): TextRange | null {
  const query = searchQuery(raw);
  if (!query) return null;
  // The collapsed text, with for each of its characters the node and offset it came from.
  let text = '';
  const nodes: Text[] = [];
  const offsets: number[] = [];
  let pendingSpace = false;
  for (const node of textPieces(root)) {
    if (!node) {
      pendingSpace = text.length > 0;
      continue;
    }
    const data = node.data;
    for (let i = 0; i < data.length; i++) {
      if (/\s/.test(data[i]!)) {
        pendingSpace = text.length > 0;
        continue;
      }
      if (pendingSpace) {
        // A blank is never the first or last character of a match (queries are trimmed),
        // so where it maps to does not matter.
        text += ' ';
        nodes.push(node);
        offsets.push(i);
        pendingSpace = false;
      }
      text += data[i];
      nodes.push(node);
      offsets.push(i);
    }
  }
  const at = starts(fold(text), fold(query))[occurrence];
  if (at === undefined) return null;
  const last = at + query.length - 1;
  return { startNode: nodes[at]!, startOffset: offsets[at]!, endNode: nodes[last]!, endOffset: offsets[last]! + 1 };
}
