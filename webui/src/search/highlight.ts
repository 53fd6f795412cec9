// Where a shown text matches the words and phrases of a query: ranges of the source text,
// found in its character-mapped normalisation so that "Café" lights up for "cafe" and
// "Ёлка" for "елка", and each range covers whole source characters.
import { normalizeMapped, type MappedText } from './normalize';

/** A range of a source text: [start, end) in UTF-16 units. */
export type Range = readonly [start: number, end: number];

/** Ranges of `mapped`'s source where a term starts at the start of a normalised word. */
export function rangesInMapped(mapped: MappedText, terms: readonly string[]): Range[] {
  const { text, from, to } = mapped;
  const ranges: [number, number][] = [];
  for (const term of terms) {
    if (term === '') continue;
    let at = text.indexOf(term, 1);
    while (at !== -1) {
      if (text.charCodeAt(at - 1) === 32) ranges.push([from[at]!, to[at + term.length - 1]!]);
      at = text.indexOf(term, at + 1);
    }
  }
  return mergeRanges(ranges);
}

/** Sorted, with overlapping and touching ranges joined. */
export function mergeRanges(ranges: [number, number][]): Range[] {
  if (ranges.length < 2) return ranges;
  ranges.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  const merged: [number, number][] = [ranges[0]!];
  for (let i = 1; i < ranges.length; i++) {
    const last = merged[merged.length - 1]!;
    const range = ranges[i]!;
    if (range[0] <= last[1]) last[1] = Math.max(last[1], range[1]);
    else merged.push(range);
  }
  return merged;
}

/** The ranges of `text` that match `terms` (normalised words and phrases). */
export function highlightRanges(text: string, terms: readonly string[]): Range[] {
  if (terms.length === 0 || text === '') return [];
  return rangesInMapped(normalizeMapped(text), terms);
}

/** A text cut into plain and highlighted parts, for screens that draw it. */
export interface TextPart {
  readonly text: string;
  readonly hit: boolean;
}

export function splitByRanges(text: string, ranges: readonly Range[]): TextPart[] {
  const parts: TextPart[] = [];
  let at = 0;
  for (const [start, end] of ranges) {
    if (start > at) parts.push({ text: text.slice(at, start), hit: false });
    if (end > start) parts.push({ text: text.slice(start, end), hit: true });
    at = Math.max(at, end);
  }
  if (at < text.length || parts.length === 0) parts.push({ text: text.slice(at), hit: false });
  return parts;
}

/** A text block of the editor: where its content starts, and its text with one object
 *  character (U+FFFC) for each inline atom, so that offsets in it are document offsets. */
export interface TextBlock {
  readonly start: number;
  readonly text: string;
}

/** Document ranges [from, to) of the matches in each block, searched as a whole. */
export function blockRanges(blocks: Iterable<TextBlock>, terms: readonly string[]): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  if (terms.length === 0) return out;
  for (const block of blocks) {
    for (const [from, to] of highlightRanges(block.text, terms)) out.push({ from: block.start + from, to: block.start + to });
  }
  return out;
}
