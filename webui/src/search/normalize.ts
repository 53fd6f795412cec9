// Normalised text: what search compares. Lower case, compatibility-decomposed, marks dropped
// ("é" is "e", "ё" is "е"), every letter and digit kept, anything else a separator; runs of
// separators are one blank and none is left at either end.
//
// The mapping works one code point at a time, so the indexed text and the highlighting of a
// shown text (which must point back into the source) normalise exactly alike. Latin, digits and
// Cyrillic are mapped inline; any other character is worked out once and remembered. (A loop
// over the units measured faster than the platform's lower-casing plus a regular expression.)

/** What one UTF-16 unit of the source becomes; anything above 3 is the mapped unit + 4. */
const UNKNOWN = 0;
const SEPARATOR = 1;
const DROPPED = 2;
const EXPANDED = 3;
const UNIT = 4;

const BLANK = 32;
const CYRILLIC_E = 0x435;

/** Lazily filled: the class of every UTF-16 unit met so far outside the direct path. */
const units = new Int32Array(0x10000);
/** Expansions to several units ("ﬁ" → "fi", "½" → "1 2"), and astral code points. */
const expansions = new Map<number, string>();

const MARK = /\p{M}/u;
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

/** The normalised form of one code point: its letters and digits, blanks for the rest. */
function mapCodePoint(cp: number): string {
  const decomposed = String.fromCodePoint(cp).toLowerCase().normalize('NFKD').toLowerCase();
  let out = '';
  for (const ch of decomposed) {
    if (MARK.test(ch)) continue;
    if (!LETTER_OR_DIGIT.test(ch)) out += ' ';
    // A final sigma is a lowered capital sigma at a word's end; one code point at a time
    // cannot know where that is, so both forms read as the plain one.
    else if (ch === 'ς') out += 'σ';
    else if (ch === 'ё') out += 'е';
    else out += ch;
  }
  return out;
}

function classOfUnit(unit: number): number {
  const mapped = mapCodePoint(unit);
  if (mapped === '') return MARK.test(String.fromCharCode(unit)) ? DROPPED : SEPARATOR;
  if (mapped.trim() === '') return SEPARATOR;
  if (mapped.length === 1) return mapped.charCodeAt(0) + UNIT;
  expansions.set(unit, mapped);
  return EXPANDED;
}

function expansionOf(cp: number): string {
  let mapped = expansions.get(cp);
  if (mapped === undefined) expansions.set(cp, (mapped = mapCodePoint(cp)));
  return mapped;
}

function isHighSurrogate(u: number): boolean {
  return u >= 0xd800 && u <= 0xdbff;
}

function isLowSurrogate(u: number): boolean {
  return u >= 0xdc00 && u <= 0xdfff;
}

let scratch = new Uint16Array(4096);

/** The scratch buffer with room for `size` units, keeping its first `keep` units. */
function ensureScratch(size: number, keep: number): Uint16Array {
  if (scratch.length < size) {
    const grown = new Uint16Array(Math.max(size, scratch.length * 2));
    grown.set(scratch.subarray(0, keep));
    scratch = grown;
  }
  return scratch;
}

function unitsToString(buf: Uint16Array, length: number): string {
  const CHUNK = 8192;
  if (length <= CHUNK) return String.fromCharCode.apply(null, buf.subarray(0, length) as unknown as number[]);
  const parts: string[] = [];
  for (let i = 0; i < length; i += CHUNK) {
    parts.push(String.fromCharCode.apply(null, buf.subarray(i, Math.min(length, i + CHUNK)) as unknown as number[]));
  }
  return parts.join('');
}

/**
 * Writes the normalised form of `text` into the scratch buffer from `n` on, after a blank
 * there (or at the start) without repeating it; returns the new length, which may end in a
 * blank.
 */
function appendNormalized(text: string, n: number): number {
  // Every source unit gives at most a few units (the longest compatibility expansions are
  // 18 units, rare enough to grow the buffer for).
  let buf = ensureScratch(n + text.length * 2 + 16, n);
  let blank = n === 0 || buf[n - 1] === BLANK;
  const length = text.length;
  for (let i = 0; i < length; i++) {
    let u = text.charCodeAt(i);
    if (u < 0x80) {
      if ((u >= 97 && u <= 122) || (u >= 48 && u <= 57)) {
        // kept
      } else if (u >= 65 && u <= 90) {
        u += 32;
      } else {
        if (!blank) {
          buf[n++] = BLANK;
          blank = true;
        }
        continue;
      }
    } else if (u >= 0x430 && u <= 0x44f) {
      // а to я, kept
    } else if (u >= 0x410 && u <= 0x42f) {
      u += 0x20;
    } else if (u === 0x401 || u === 0x451) {
      u = CYRILLIC_E;
    } else {
      let mapped: string | null = null;
      if (isHighSurrogate(u) && i + 1 < length && isLowSurrogate(text.charCodeAt(i + 1))) {
        mapped = expansionOf(text.codePointAt(i)!);
        i++;
      } else {
        let kind = units[u]!;
        if (kind === UNKNOWN) units[u] = kind = classOfUnit(u);
        if (kind === DROPPED) continue;
        if (kind === SEPARATOR) {
          if (!blank) {
            buf[n++] = BLANK;
            blank = true;
          }
          continue;
        }
        if (kind === EXPANDED) mapped = expansions.get(u)!;
        else u = kind - UNIT;
      }
      if (mapped !== null) {
        if (n + mapped.length + 1 > buf.length) buf = ensureScratch(n + mapped.length + 1, n);
        for (let k = 0; k < mapped.length; k++) {
          const m = mapped.charCodeAt(k);
          if (m === BLANK) {
            if (!blank) {
              buf[n++] = BLANK;
              blank = true;
            }
          } else {
            buf[n++] = m;
            blank = false;
          }
        }
        continue;
      }
    }
    buf[n++] = u;
    blank = false;
  }
  return n;
}

/** The normalised form of `text` (see the top of this file). */
export function normalize(text: string): string {
  if (text === '') return '';
  let n = appendNormalized(text, 0);
  if (n > 0 && scratch[n - 1] === BLANK) n--;
  return unitsToString(scratch, n);
}

/**
 * A blank followed by the normalised texts joined by blanks (empty ones left out), as one flat
 * string, with where each text's part ends: `ends[k]` is the length of the result up to the
 * end of texts[k] (so `text.slice(0, ends[0])` is a blank and the first text normalised).
 */
export function normalizeJoined(texts: readonly string[]): { text: string; ends: number[] } {
  ensureScratch(16, 0);
  scratch[0] = BLANK;
  let n = 1;
  const ends: number[] = [];
  for (const text of texts) {
    n = appendNormalized(text, n);
    if (scratch[n - 1] !== BLANK) {
      ensureScratch(n + 1, n);
      scratch[n++] = BLANK;
    }
    ends.push(n > 1 ? n - 1 : 1);
  }
  if (n > 1) n--;
  return { text: unitsToString(scratch, n), ends };
}

/** A normalised text that remembers where each of its units came from in the source. */
export interface MappedText {
  /** " " followed by the normalised text, so that every word follows a blank. */
  readonly text: string;
  /** For each unit of `text`, the source range [from[i], to[i]) it came from. */
  readonly from: Int32Array;
  readonly to: Int32Array;
}

/** The class of one UTF-16 unit that is not half of a surrogate pair. */
function classOf(u: number): number {
  if (u < 0x80) {
    if ((u >= 97 && u <= 122) || (u >= 48 && u <= 57)) return u + UNIT;
    if (u >= 65 && u <= 90) return u + 32 + UNIT;
    return SEPARATOR;
  }
  if (u >= 0x430 && u <= 0x44f) return u + UNIT;
  if (u >= 0x410 && u <= 0x42f) return u + 0x20 + UNIT;
  if (u === 0x401 || u === 0x451) return CYRILLIC_E + UNIT;
  let kind = units[u]!;
  if (kind === UNKNOWN) units[u] = kind = classOfUnit(u);
  return kind;
}

/** The normalised form of `text` with a leading blank, mapped back to the source. */
export function normalizeMapped(text: string): MappedText {
  const length = text.length;
  let capacity = length + 16;
  let out = new Uint16Array(capacity);
  let from = new Int32Array(capacity);
  let to = new Int32Array(capacity);
  let n = 0;
  const push = (unit: number, start: number, end: number) => {
    if (n === capacity) {
      capacity *= 2;
      const grownOut = new Uint16Array(capacity);
      grownOut.set(out);
      out = grownOut;
      const grownFrom = new Int32Array(capacity);
      grownFrom.set(from);
      from = grownFrom;
      const grownTo = new Int32Array(capacity);
      grownTo.set(to);
      to = grownTo;
    }
    out[n] = unit;
    from[n] = start;
    to[n] = end;
    n++;
  };
  push(BLANK, 0, 0);
  let blank = true;
  for (let i = 0; i < length; i++) {
    const start = i;
    const u = text.charCodeAt(i);
    let mapped: string | null = null;
    let kind: number;
    if (isHighSurrogate(u) && i + 1 < length && isLowSurrogate(text.charCodeAt(i + 1))) {
      mapped = expansionOf(text.codePointAt(i)!);
      i++;
      kind = mapped === '' ? DROPPED : EXPANDED;
    } else {
      kind = classOf(u);
      if (kind === EXPANDED) mapped = expansions.get(u)!;
    }
    const end = i + 1;
    if (kind === DROPPED) {
      // A mark belongs to the letter before it: a highlight of that letter covers it too.
      if (!blank) to[n - 1] = end;
      continue;
    }
    if (kind === SEPARATOR) {
      if (!blank) {
        push(BLANK, start, start);
        blank = true;
      }
      continue;
    }
    if (mapped === null) {
      push(kind - UNIT, start, end);
      blank = false;
      continue;
    }
    for (let k = 0; k < mapped.length; k++) {
      const m = mapped.charCodeAt(k);
      if (m !== BLANK) {
        push(m, start, end);
        blank = false;
      } else if (!blank) {
        push(BLANK, start, start);
        blank = true;
      }
    }
  }
  if (n > 1 && out[n - 1] === BLANK) n--;
  return { text: unitsToString(out, n), from: from.slice(0, n), to: to.slice(0, n) };
}
