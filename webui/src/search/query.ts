// The query language: free words, "phrases", -negation, "any:" and field terms such as
// tag:proj* or created:week-1. The same text is what saved searches store and what the search
// page carries in its address, so parsing never fails: whatever cannot be read as a term is
// read as words, or dropped.
import { normalize } from './normalize';

export const FIELDS = [
  'intitle',
  'notebook',
  'stack',
  'tag',
  'created',
  'updated',
  'todo',
  'resource',
  'source',
  'pinned',
] as const;

export type Field = (typeof FIELDS)[number];

const FIELD_NAMES: ReadonlySet<string> = new Set(FIELDS);

export function isField(name: string): name is Field {
  return FIELD_NAMES.has(name);
}

export type Term =
  /** A word (matches at the start of a word) or a phrase (a run of words, the last partial). */
  | { readonly kind: 'text'; readonly value: string; readonly phrase: boolean; readonly negated: boolean }
  | { readonly kind: 'field'; readonly field: Field; readonly value: string; readonly negated: boolean };

export interface Query {
  /** "any": at least one of the terms other than notebook and stack must hold; "all": each. */
  readonly mode: 'all' | 'any';
  readonly terms: readonly Term[];
}

/** One token of a query text, with where it stands in it. */
export interface Token {
  readonly raw: string;
  readonly start: number;
  readonly end: number;
}

// Tried in this order at each token start: a field with a quoted value, a phrase (whose
// closing quote may be missing), a run of non-blank characters.
const QUOTED_FIELD = /-?[\p{L}\p{N}_.]+:"[^"]*"/uy;
const PHRASE = /-?"[^"]*"?/y;
const RUN = /\S+/y;
const BLANKS = /\s*/y;

export function tokenize(text: string): Token[] {
  const tokens: Token[] = [];
  let at = 0;
  while (at < text.length) {
    BLANKS.lastIndex = at;
    BLANKS.exec(text);
    at = BLANKS.lastIndex;
    if (at >= text.length) break;
    let match: RegExpExecArray | null = null;
    for (const form of [QUOTED_FIELD, PHRASE, RUN]) {
      form.lastIndex = at;
      match = form.exec(text);
      if (match) break;
    }
    // RUN always matches a non-blank character.
    const raw = match![0];
    tokens.push({ raw, start: at, end: at + raw.length });
    at += raw.length;
  }
  return tokens;
}

/** Removes one pair of surrounding double quotes. */
export function unquote(value: string): string {
  return value.length >= 2 && value.startsWith('"') && value.endsWith('"') ? value.slice(1, -1) : value;
}

/** What one token says, before normalisation; null for "any:". */
export type TokenMeaning =
  | { readonly kind: 'any' }
  | { readonly kind: 'phrase'; readonly text: string; readonly negated: boolean }
  | { readonly kind: 'field'; readonly field: Field; readonly value: string; readonly negated: boolean }
  | { readonly kind: 'words'; readonly text: string; readonly negated: boolean };

export function readToken(raw: string): TokenMeaning {
  if (raw.toLowerCase() === 'any:') return { kind: 'any' };
  const negated = raw.length > 1 && raw.startsWith('-');
  const body = negated ? raw.slice(1) : raw;
  if (body.startsWith('"')) {
    return { kind: 'phrase', text: body.endsWith('"') && body.length > 1 ? body.slice(1, -1) : body.slice(1), negated };
  }
  const colon = body.indexOf(':');
  if (colon >= 1) {
    const name = body.slice(0, colon).toLowerCase();
    if (isField(name)) return { kind: 'field', field: name, value: unquote(body.slice(colon + 1)), negated };
  }
  return { kind: 'words', text: body.replace(/\*+$/, ''), negated };
}

export function parseQuery(text: string): Query {
  let mode: Query['mode'] = 'all';
  const terms: Term[] = [];
  for (const token of tokenize(text)) {
    const meaning = readToken(token.raw);
    switch (meaning.kind) {
      case 'any':
        mode = 'any';
        break;
      case 'phrase': {
        const value = normalize(meaning.text);
        if (value !== '') terms.push({ kind: 'text', value, phrase: true, negated: meaning.negated });
        break;
      }
      case 'field':
        if (meaning.value !== '') {
          terms.push({ kind: 'field', field: meaning.field, value: meaning.value, negated: meaning.negated });
        }
        break;
      case 'words': {
        // "co-op" or an unknown "foo:bar" normalise to several words: each is a term of its own.
        const value = normalize(meaning.text);
        if (value === '') break;
        for (const word of value.split(' ')) {
          terms.push({ kind: 'text', value: word, phrase: false, negated: meaning.negated });
        }
        break;
      }
    }
  }
  return { mode, terms };
}

/** The positive words and phrases of a query: what a shown text highlights. */
export function highlightTerms(query: Query): string[] {
  const seen = new Set<string>();
  for (const term of query.terms) {
    if (term.kind === 'text' && !term.negated) seen.add(term.value);
  }
  return [...seen];
}

// --- dates of created: and updated: -------------------------------------------------------

const DAY_DIGITS = /^(\d{4})(\d{2})(\d{2})$/;
const RELATIVE = /^(day|week|month|year)(?:-(\d{1,6}))?$/;

/**
 * The instant a date value of a query stands for, at local midnight: "20261214" that day;
 * "day", "week", "month", "year" today, this week's Monday, the first of this month, 1 January
 * of this year, each optionally "-N" days, weeks, months or years earlier. Null when unreadable.
 */
export function queryDate(value: string, now: Date): number | null {
  const v = value.toLowerCase();
  const day = DAY_DIGITS.exec(v);
  if (day) {
    const [year, month, date] = [Number(day[1]), Number(day[2]), Number(day[3])];
    const at = new Date(year, month - 1, date);
    // Reject dates the platform would roll over (20260231 is not 3 March).
    if (at.getFullYear() !== year || at.getMonth() !== month - 1 || at.getDate() !== date) return null;
    return at.getTime();
  }
  const relative = RELATIVE.exec(v);
  if (!relative) return null;
  const n = relative[2] === undefined ? 0 : Number(relative[2]);
  const y = now.getFullYear();
  const m = now.getMonth();
  const d = now.getDate();
  let at: Date;
  switch (relative[1]) {
    case 'day':
      at = new Date(y, m, d - n);
      break;
    case 'week':
      // getDay() is 0 on Sunday; the week starts on Monday.
      at = new Date(y, m, d - ((now.getDay() + 6) % 7) - 7 * n);
      break;
    case 'month':
      at = new Date(y, m - n, 1);
      break;
    default:
      at = new Date(y - n, 0, 1);
  }
  const time = at.getTime();
  return Number.isFinite(time) ? time : null;
}
