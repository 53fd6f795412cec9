// Matching a query against the entries of the search index. A query is compiled once into
// plain predicates (dates resolved, values lower-cased, words normalised), then run over
// every entry. Cheap field tests run before text scans, and every test stops at its answer.
import type { Note } from '../data/records';
import { normalize } from './normalize';
import { parseQuery, queryDate, type Query, type Term } from './query';
import { isStockDefaultName, type SearchEntry } from './searchIndex';
import { WordStartSet } from './wordStarts';

type Predicate = (entry: SearchEntry) => boolean;

/** Whether `haystack` (which starts with a blank) has `value` at the start of a word. */
export function hasAtWordStart(haystack: string, value: string): boolean {
  // Searching for the value alone and checking the unit before it is far faster than
  // searching for blank + value: blanks are everywhere, the value's first letter is not.
  let at = haystack.indexOf(value, 1);
  while (at !== -1) {
    if (haystack.charCodeAt(at - 1) === 32) return true;
    at = haystack.indexOf(value, at + 1);
  }
  return false;
}

function fieldPredicate(term: Extract<Term, { kind: 'field' }>, now: Date): Predicate | null {
  const value = term.value.toLowerCase();
  switch (term.field) {
    case 'intitle': {
      const words = normalize(term.value);
      if (words === '') return null;
      const list = words.split(' ');
      return (e) => list.every((w) => hasAtWordStart(e.title, w));
    }
    case 'notebook': {
      const stock = isStockDefaultName(value);
      return (e) => e.notebook === value || (stock && e.stockDefault);
    }
    case 'stack':
      return (e) => e.stack === value;
    case 'tag': {
      if (value === '*') return (e) => e.tags.length > 0;
      if (value.endsWith('*')) {
        const prefix = value.slice(0, -1);
        return (e) => e.tags.some((t) => t.startsWith(prefix));
      }
      return (e) => e.tags.includes(value);
    }
    case 'created':
    case 'updated': {
      const from = queryDate(value, now);
      if (from === null) return () => false;
      return term.field === 'created'
        ? (e) => Date.parse(e.note.createdAt) >= from
        : (e) => Date.parse(e.note.updatedAt) >= from;
    }
    case 'todo':
      if (value === '*') return (e) => e.note.hasTodoOpen || e.note.hasTodoDone;
      if (value === 'true') return (e) => e.note.hasTodoDone;
      return (e) => e.note.hasTodoOpen;
    case 'resource': {
      if (value === '*') return (e) => e.mimes.length > 0;
      if (value.endsWith('/*')) {
        const prefix = value.slice(0, -1);
        return (e) => e.mimes.some((m) => m.startsWith(prefix));
      }
      return (e) => e.mimes.includes(value);
    }
    case 'source': {
      if (value.endsWith('*')) {
        const prefix = value.slice(0, -1);
        return (e) => e.note.source.toLowerCase().startsWith(prefix);
      }
      return (e) => e.note.source.toLowerCase() === value;
    }
    case 'pinned':
      return value === 'true' ? (e) => e.note.pinnedAt !== null : (e) => e.note.pinnedAt === null;
  }
}

function negate(p: Predicate, negated: boolean): Predicate {
  return negated ? (e) => !p(e) : p;
}

/**
 * Above this many distinct words and phrases that each may need a search through the whole
 * haystack, one walk over its word starts replaces a search per value, so that a long query
 * costs about as much as a short one.
 */
const SCAN_THRESHOLD = 8;

type Word = { readonly value: string; readonly negated: boolean };

function wordPredicate(w: Word): Predicate {
  return negate((e) => hasAtWordStart(e.haystack, w.value), w.negated);
}

/** Predicates whose walks over the haystack are shared: one walk answers them all. */
function scanPredicates(words: readonly Word[], mode: Query['mode']): Predicate[] {
  const values = [...new Set(words.map((w) => w.value))];
  const set = new WordStartSet(values);
  const found = new Uint8Array(values.length);
  const slots = words.map((w) => ({ index: values.indexOf(w.value), negated: w.negated }));
  // Finding a positive word settles an "any" query, finding a negated one an "all" query.
  const stop = new Uint8Array(values.length);
  for (const { index, negated } of slots) if (negated === (mode === 'all')) stop[index] = 1;
  let scanned: SearchEntry | null = null;
  return slots.map(({ index, negated }) => (e: SearchEntry) => {
    if (scanned !== e) {
      found.fill(0);
      set.scan(e.haystack, found, stop);
      scanned = e;
    }
    return (found[index] === 1) !== negated;
  });
}

/** Positive words of an "all" query searched on their own, ahead of the rest. */
const PROBES = 4;

/**
 * In "all" mode the first positive words are searched on their own: the first one missing
 * settles the note, and a word found ends its search early. The other words (every word of an
 * "any" query) may need whole haystacks searched; many of them share one walk.
 */
function textPredicates(words: readonly Word[], mode: Query['mode']): Predicate[] {
  const own = mode === 'all' ? words.filter((w) => !w.negated).slice(0, PROBES) : [];
  const rest = words.filter((w) => !own.includes(w));
  const shared =
    new Set(rest.map((w) => w.value)).size > SCAN_THRESHOLD ? scanPredicates(rest, mode) : rest.map(wordPredicate);
  return [...own.map(wordPredicate), ...shared];
}

// --- the compiled query --------------------------------------------------------------------

/** A predicate for the entries a query finds; null when the query has no terms. */
export function compileQuery(query: Query, now: Date): Predicate | null {
  const required: Predicate[] = [];
  const fields: Predicate[] = [];
  const words: { value: string; negated: boolean }[] = [];
  for (const term of query.terms) {
    if (term.kind === 'text') {
      words.push(term);
      continue;
    }
    const p = fieldPredicate(term, now);
    if (p === null) continue;
    if (term.field === 'notebook' || term.field === 'stack') required.push(negate(p, term.negated));
    else fields.push(negate(p, term.negated));
  }
  if (required.length + fields.length + words.length === 0) return null;

  const text = textPredicates(words, query.mode);
  const others = [...fields, ...text];
  const any = query.mode === 'any';

  return (entry) => {
    for (const p of required) if (!p(entry)) return false;
    if (others.length === 0) return true;
    if (any) {
      for (const p of others) if (p(entry)) return true;
      return false;
    }
    for (const p of others) if (!p(entry)) return false;
    return true;
  };
}

/** The entries a query text finds, in the order given; none for a query without terms. */
export function searchEntries(
  entries: readonly SearchEntry[],
  query: string | Query,
  now: Date,
): SearchEntry[] {
  const matches = compileQuery(typeof query === 'string' ? parseQuery(query) : query, now);
  if (matches === null) return [];
  const found: SearchEntry[] = [];
  for (const entry of entries) if (matches(entry)) found.push(entry);
  return found;
}

/** The notes a query text finds among the given entries, in their order. */
export function searchNotes(entries: readonly SearchEntry[], query: string | Query, now: Date): Note[] {
  return searchEntries(entries, query, now).map((e) => e.note);
}
