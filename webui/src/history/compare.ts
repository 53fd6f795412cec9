// The comparison of two versions of a note as the screens use it: the marked document, the
// block counts, the title's parts and, given the steps between them, who made each change.
import { attribute } from './attribution';
import { compareDocuments, type Counts } from './blocks';
import { asDocument, EMPTY_DOC, type DocNode } from './document';
import { compareTitles, type TitlePart } from './inline';

export interface VersionSide {
  /** The editor document as JSON (a value or its text); anything else reads as an empty one. */
  content: unknown;
  title: string;
}

export interface StepInput extends VersionSide {
  /** The names of the people who made the step. */
  by: string;
}

export interface CompareInput {
  /** Null compares with an empty, untitled document. */
  before: VersionSide | null;
  after: VersionSide;
  /** The steps from `before` to `after`, oldest first, for naming who made the changes. */
  steps?: readonly StepInput[];
}

export interface Comparison {
  doc: DocNode;
  counts: Counts;
  title: TitlePart[];
  titleBy: string | null;
}

export function compareVersions(input: CompareInput): Comparison {
  const before = input.before ? asDocument(input.before.content) : EMPTY_DOC;
  const beforeTitle = input.before?.title ?? '';
  const after = asDocument(input.after.content);
  const { doc, counts } = compareDocuments(before, after);
  const title = compareTitles(beforeTitle, input.after.title);
  if (!input.steps || input.steps.length === 0) return { doc, counts, title, titleBy: null };
  const steps = input.steps.map((s) => ({ content: asDocument(s.content), title: s.title, by: s.by }));
  const named = attribute(doc, { doc: before, title: beforeTitle }, input.after.title, steps);
  return { doc: named.doc, counts, title, titleBy: named.titleBy };
}

export type { Counts } from './blocks';
export type { TitlePart } from './inline';
