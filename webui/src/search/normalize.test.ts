import { describe, expect, it } from 'vitest';
import { normalize, normalizeMapped } from './normalize';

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

  // Latin, digits and Russian take a shortcut; any other character takes the unit-by-unit
  // path. Both must agree, and the mapped form must give the same text.
  it('reads a text alike on every path', () => {
    const alphabet = ['a', 'Z', '7', ' ', '-', '.', 'Ё', 'ё', 'я', 'Ж', '\t', '"', '*', ':', 'й'];
    let seed = 42;
    const random = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
    for (let round = 0; round < 300; round++) {
      let s = '';
      const length = Math.floor(random() * 30);
      for (let i = 0; i < length; i++) s += alphabet[Math.floor(random() * alphabet.length)];
      const plain = normalize(s);
      // "é" forces the slow path and adds the word "e".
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
