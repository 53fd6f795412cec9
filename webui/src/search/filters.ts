// The filter panel edits the query text itself: it reads tags, a notebook, the created and
// updated ranges and the "contains" choices out of the text, and writes them back after the
// rest of the text in a fixed order. Whatever it cannot show as a filter stays in the text.
import { readToken, tokenize, type Token } from './query';

export type Contains = 'attachment' | 'image' | 'pdf' | 'todo';

/** The contains choices in the order they are written, with the term each stands for. */
export const CONTAINS_TERMS: readonly (readonly [Contains, string, string])[] = [
  ['attachment', 'resource', '*'],
  ['image', 'resource', 'image/*'],
  ['pdf', 'resource', 'application/pdf'],
  ['todo', 'todo', '*'],
];

/** Date presets the panel offers; picked calendar days are written as YYYYMMDD. */
export const DATE_PRESETS = ['day', 'day-1', 'week', 'month', 'year'] as const;

export interface DateRange {
  /** created:X / updated:X, on or after X. */
  readonly from: string | null;
  /** -created:X / -updated:X, before X. */
  readonly before: string | null;
}

export interface Filters {
  /** The rest of the query, as typed. */
  readonly text: string;
  readonly tags: readonly string[];
  readonly notebook: string | null;
  readonly created: DateRange;
  readonly updated: DateRange;
  readonly contains: ReadonlySet<Contains>;
}

export const NO_FILTERS: Filters = {
  text: '',
  tags: [],
  notebook: null,
  created: { from: null, before: null },
  updated: { from: null, before: null },
  contains: new Set(),
};

type Slot = 'notebook' | 'created' | '-created' | 'updated' | '-updated' | Contains;

/** What a token is to the panel: a tag, one of its single slots, or nothing (plain text). */
function panelMeaning(raw: string): { slot: Slot; value: string } | { tag: string } | null {
  const meaning = readToken(raw);
  if (meaning.kind !== 'field' || meaning.value === '') return null;
  const { field, value, negated } = meaning;
  if (field === 'created' || field === 'updated') {
    return { slot: negated ? `-${field}` : field, value };
  }
  if (negated) return null;
  if (field === 'tag') return value.endsWith('*') ? null : { tag: value };
  if (field === 'notebook') return { slot: 'notebook', value };
  for (const [choice, f, v] of CONTAINS_TERMS) {
    if (f === field && v === value.toLowerCase()) return { slot: choice, value };
  }
  return null;
}

export function readFilters(query: string): Filters {
  const tokens = tokenize(query);
  const meanings = tokens.map((t) => panelMeaning(t.raw));
  // A single filter given twice cannot be shown as one: both stay text.
  const counts = new Map<Slot, number>();
  for (const m of meanings) if (m && 'slot' in m) counts.set(m.slot, (counts.get(m.slot) ?? 0) + 1);

  const rest: Token[] = [];
  const tags: string[] = [];
  const seenTags = new Set<string>();
  const slots = new Map<Slot, string>();
  tokens.forEach((token, i) => {
    const m = meanings[i];
    if (m && 'tag' in m) {
      const key = m.tag.toLowerCase();
      if (!seenTags.has(key)) {
        seenTags.add(key);
        tags.push(m.tag);
      }
    } else if (m && counts.get(m.slot) === 1) {
      slots.set(m.slot, m.value);
    } else {
      rest.push(token);
    }
  });
  const contains = new Set<Contains>();
  for (const [choice] of CONTAINS_TERMS) if (slots.has(choice)) contains.add(choice);
  return {
    text: rest.map((t) => t.raw).join(' '),
    tags,
    notebook: slots.get('notebook') ?? null,
    created: { from: slots.get('created') ?? null, before: slots.get('-created') ?? null },
    updated: { from: slots.get('updated') ?? null, before: slots.get('-updated') ?? null },
    contains,
  };
}

/** A field value as it is written: quoted (inner quotes dropped) when it has a blank or quote. */
export function quoteValue(value: string): string {
  return /[\s"]/.test(value) ? `"${value.replaceAll('"', '')}"` : value;
}

/**
 * The free text made safe to have terms written after it: an unclosed phrase would swallow
 * them, and a stray quote inside a word could pair with a quote of a later value.
 */
function closedText(text: string): string {
  return tokenize(text)
    .map(({ raw }) => {
      const body = raw.startsWith('-') && raw.length > 1 ? raw.slice(1) : raw;
      if (body.startsWith('"')) {
        const closed = body.length > 1 && body.endsWith('"');
        return closed ? raw : `${raw}"`;
      }
      if (/^-?[\p{L}\p{N}_.]+:"[^"]*"$/u.test(raw)) return raw;
      // Words split at a quote anyway, so a blank in its place keeps the meaning.
      return raw.replaceAll('"', ' ').trim();
    })
    .filter((raw) => raw !== '')
    .join(' ');
}

export function writeFilters(filters: Filters): string {
  const parts: string[] = [];
  const text = closedText(filters.text);
  if (text !== '') parts.push(text);
  for (const tag of filters.tags) if (tag.trim() !== '') parts.push(`tag:${quoteValue(tag)}`);
  const add = (prefix: string, value: string | null) => {
    if (value !== null && value.trim() !== '') parts.push(`${prefix}${quoteValue(value)}`);
  };
  add('notebook:', filters.notebook);
  add('created:', filters.created.from);
  add('-created:', filters.created.before);
  add('updated:', filters.updated.from);
  add('-updated:', filters.updated.before);
  for (const [choice, field, value] of CONTAINS_TERMS) {
    if (filters.contains.has(choice)) parts.push(`${field}:${value}`);
  }
  return parts.join(' ');
}

/** A calendar day (local) as a query date value. */
export function dayValue(date: Date): string {
  const y = String(date.getFullYear()).padStart(4, '0');
  const m = String(date.getMonth() + 1).padStart(2, '0');
  const d = String(date.getDate()).padStart(2, '0');
  return `${y}${m}${d}`;
}
