import { describe, expect, it } from 'vitest';
import { normalize, normalizeJoined, normalizeMapped } from './normalize';

describe('normalize', () => {
  it.each([
    ['Café', 'cafe'],
    ['ёлка', 'елка'],
    ['ЁЛКА Ёж', 'елка еж'],
    ['co-op', 'co op'],
    ['  Hello,   World!  ', 'hello world'],
    ['Йогурт', 'йогурт'],
    ['Straße', 'straße'],
    ['ﬁsh', 'fish'],
    ['①②', '12'],
    ['½', '1 2'],
    ['ℌello', 'hello'],
    ['İstanbul', 'istanbul'],
    ['ΟΔΟΣ οδος', 'οδοσ οδοσ'],
    ['東京 タワー', '東京 タワー'],
    ['שָׁלוֹם עולם', 'שלום עולם'],
    ['مرحبا بالعالم', 'مرحبا بالعالم'],
    ['😀 smile 👍🏽', 'smile'],
    ['𝐁𝐨𝐥𝐝', 'bold'],
    ['a\u0000b\u0007c\u200bd', 'a b c d'],
    ['e\u0301 e\u0301e', 'e ee'],
    ['\ud800x', 'x'],
    ['-:*"', ''],
    ['', ''],
  ])('%j → %j', (input, expected) => {
    expect(normalize(input)).toBe(expected);
  });

  // The plain and the mapped normalisation must agree (the index and the highlighting of the
  // same text), and a word added at the end must not change what comes before it.
  it('reads a text alike on every path', () => {
    const alphabet = ['a', 'Z', '7', ' ', '-', '.', 'Ё', 'ё', 'я', 'Ж', '\t', '"', '*', ':', 'й'];
    let seed = 42;
    const random = () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 32;
    for (let round = 0; round < 300; round++) {
      let s = '';
      const length = Math.floor(random() * 30);
      for (let i = 0; i < length; i++) s += alphabet[Math.floor(random() * alphabet.length)];
      const plain = normalize(s);
      expect(normalize(`${s} é`)).toBe(plain === '' ? 'e' : `${plain} e`);
      expect(normalizeMapped(s).text).toBe(` ${plain}`);
      expect(normalizeMapped(`${s}Ⅻ😀é`).text).toBe(` ${normalize(`${s}Ⅻ😀é`)}`);
    }
  });

  it('maps every normalised unit back to its source character', () => {
    const source = 'Ça-Ö ﬁ 😀e\u0301!';
    const m = normalizeMapped(source);
    expect(m.text).toBe(' ca o fi e');
    const pieces = [...m.text].map((_, i) => source.slice(m.from[i], m.to[i]));
    // Blanks map to nothing; a dropped mark belongs to the letter before it.
    expect(pieces).toEqual(['', 'Ç', 'a', '', 'Ö', '', 'ﬁ', 'ﬁ', '', 'e\u0301']);
  });
});

describe('normalizeJoined', () => {
  it.each([
    [['Co-op', 'Big  plan!'], ' co op big plan', [6, 15]],
    [['', 'text'], ' text', [1, 5]],
    [['Title', ''], ' title', [6, 6]],
    [['!!', '??'], ' ', [1, 1]],
    [[], ' ', []],
  ])('%j', (texts, text, ends) => {
    expect(normalizeJoined(texts)).toEqual({ text, ends });
  });

  it('keeps what it wrote while its buffer grows', () => {
    const long = 'Word '.repeat(5000);
    const joined = normalizeJoined(['First', long, 'ﬁ'.repeat(9000)]);
    expect(joined.text).toBe(` first ${normalize(long)} ${'fi'.repeat(9000)}`);
    expect(joined.text.slice(0, joined.ends[0])).toBe(' first');
  });
});
