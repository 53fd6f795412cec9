// The derived columns of a note, computed from its document (the editor's JSON): plain text,
// snippet, counts, size, to-do flags, thumbnail and dated events. Note lists, search and the
// calendar read only these, never the documents.
import type { DocJson } from '@fernquill/document';
import { isValidWallClock, type NoteEvent } from '../data/events';

export interface Derived {
  plainText: string;
  snippet: string;
  wordCount: number;
  charCount: number;
  contentBytes?: number;
  hasTodoOpen: boolean;
  hasTodoDone: boolean;
  thumbnailAttachmentId: string | null;
  events?: NoteEvent[];
}

export interface DeriveContext {
  /** Title of a linked note, or null when it is not known here. */
  noteTitle(noteId: string): string | null;
  unavailableNote: string;
  /** Absolute date text of a chip. */
  eventText(attrs: { start: string | null; end: string | null }): string;
}

export const SNIPPET_LENGTH = 300;
export const EVENT_LIMIT = 500;
const EVENT_TITLE_LENGTH = 200;
const EVENT_ID_LENGTH = 60;
const TZ_LENGTH = 64;
const REPEAT_LENGTH = 200;

const INLINE = new Set(['text', 'noteLink', 'eventDate', 'hardBreak']);
const SILENT = new Set(['image', 'attachment']);

function attrText(attrs: DocJson['attrs'], name: string): string | null {
  const value = attrs?.[name];
  return typeof value === 'string' && value !== '' ? value : null;
}

/** The text of the document with a line feed between blocks (before white space is folded). */
export function documentText(doc: DocJson, context: DeriveContext): string {
  const parts: string[] = [];
  const walk = (node: DocJson): void => {
    switch (node.type) {
      case 'text':
        parts.push(node.text ?? '');
        return;
      case 'hardBreak':
        parts.push('\n');
        return;
      case 'noteLink': {
        const id = attrText(node.attrs, 'noteId');
        parts.push((id && context.noteTitle(id)) || context.unavailableNote);
        return;
      }
      case 'eventDate':
        parts.push(context.eventText({ start: attrText(node.attrs, 'start'), end: attrText(node.attrs, 'end') }));
        return;
    }
    if (SILENT.has(node.type)) return;
    if (!INLINE.has(node.type) && parts.length > 0) parts.push('\n');
    for (const child of node.content ?? []) walk(child);
  };
  for (const child of doc.content ?? []) walk(child);
  return parts.join('');
}

export function foldWhiteSpace(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

const encoder = new TextEncoder();

/** The content size: UTF-8 bytes of the document as JSON text. */
export function contentBytesOf(doc: DocJson): number {
  return encoder.encode(JSON.stringify(doc)).length;
}

/** The text of all descendant text nodes, a hard break counting as a blank. */
function ownText(node: DocJson): string {
  if (node.type === 'text') return node.text ?? '';
  if (node.type === 'hardBreak') return ' ';
  return (node.content ?? []).map(ownText).join('');
}

function clip(value: string | null, length: number): string | null {
  return value === null ? null : value.slice(0, length);
}

export interface EventChip<N extends DocJson> {
  event: NoteEvent;
  chip: N;
  /** The nearest task item around the chip. */
  task: N | null;
}

/** Date chips with a valid start, in document order, with the event each one makes. */
export function eventChips<N extends DocJson>(doc: N): EventChip<N>[] {
  const found: EventChip<N>[] = [];
  const used = new Set<string>();
  const freeId = (chipId: string | null): string => {
    const first = chipId ?? `at${found.length + 1}`;
    if (!used.has(first)) return first;
    const base = chipId ?? 'at';
    for (let n = 2; ; n++) if (!used.has(`${base}-${n}`)) return `${base}-${n}`;
  };
  const walk = (node: N, task: N | null): boolean => {
    const children = (node.content ?? []) as N[];
    const chips = children.filter((c) => c.type === 'eventDate');
    if (chips.length > 0) {
      const title = foldWhiteSpace(ownText(node)).slice(0, EVENT_TITLE_LENGTH);
      for (const chip of chips) {
        const start = attrText(chip.attrs, 'start');
        if (!isValidWallClock(start)) continue;
        if (found.length >= EVENT_LIMIT) return false;
        const id = freeId(clip(attrText(chip.attrs, 'id'), EVENT_ID_LENGTH));
        used.add(id);
        const end = attrText(chip.attrs, 'end');
        const tz = attrText(chip.attrs, 'tz');
        const event: NoteEvent = {
          id,
          start,
          end: isValidWallClock(end) && end > start ? end : null,
          tz: tz !== null && tz.length <= TZ_LENGTH ? tz : null,
          repeat: clip(attrText(chip.attrs, 'repeat'), REPEAT_LENGTH),
          title,
          task: task !== null,
          done: task?.attrs?.checked === true,
        };
        found.push({ event, chip, task });
      }
    }
    for (const child of children) {
      if (child.type === 'eventDate') continue;
      if (!walk(child, child.type === 'taskItem' ? child : task)) return false;
    }
    return true;
  };
  walk(doc, null);
  return found;
}

/** Dated events of the document: one per date chip with a valid start, in document order. */
export function documentEvents(doc: DocJson): NoteEvent[] {
  return eventChips(doc).map((c) => c.event);
}

export interface TodoCounts {
  open: number;
  done: number;
  thumbnail: string | null;
}

/** To-do items by state, and the attachment id of the first image that names one. */
export function todoCounts(doc: DocJson): TodoCounts {
  const counts: TodoCounts = { open: 0, done: 0, thumbnail: null };
  const walk = (node: DocJson): void => {
    if (node.type === 'taskItem') {
      if (node.attrs?.checked === true) counts.done++;
      else counts.open++;
    } else if (node.type === 'image' && counts.thumbnail === null) {
      counts.thumbnail = attrText(node.attrs, 'title');
    }
    for (const child of node.content ?? []) walk(child);
  };
  walk(doc);
  return counts;
}

export function deriveFields(doc: DocJson, context: DeriveContext): Required<Derived> {
  const plainText = foldWhiteSpace(documentText(doc, context));
  const { open, done, thumbnail } = todoCounts(doc);
  return {
    plainText,
    snippet: plainText.slice(0, SNIPPET_LENGTH),
    wordCount: plainText === '' ? 0 : plainText.split(' ').length,
    charCount: plainText.length,
    contentBytes: contentBytesOf(doc),
    hasTodoOpen: open > 0,
    hasTodoDone: done > 0,
    thumbnailAttachmentId: thumbnail,
    events: documentEvents(doc),
  };
}
