// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { fitPage, layoutFor, pagedLayout, readerStyle, scrollLayout } from './layout';
import { turnForClick, turnForKey, turnForSwipe, wheelTurner } from './navigation';
import { chapterName, placeAt, progressOf } from './progress';
import { locateOccurrence, searchBook } from './search';
import { isEpub } from './kind';
import { readPlace, readSettings, readerStorage, stepSize, DEFAULT_SETTINGS } from './settings';

describe('settings and places', () => {
  it.each([
    [null, DEFAULT_SETTINGS],
    ['not json', DEFAULT_SETTINGS],
    ['{"layout":"scroll","theme":"sepia","font":"serif","size":135}', { layout: 'scroll', theme: 'sepia', font: 'serif', size: 135 }],
    ['{"layout":"sideways","theme":"dark","size":133}', { ...DEFAULT_SETTINGS, theme: 'dark' }],
  ])('reads %s', (text, settings) => {
    expect(readSettings(text)).toEqual(settings);
  });

  it.each([
    ['{"index":3,"fraction":0.25}', { index: 3, fraction: 0.25 }],
    ['{"index":3,"fraction":7}', { index: 3, fraction: 1 }],
    ['{"index":-1,"fraction":0}', null],
    ['{"index":1.5,"fraction":0}', null],
    ['[]', null],
    [null, null],
  ])('reads the place %s', (text, place) => {
    expect(readPlace(text)).toEqual(place);
  });

  it('steps the text size within the offered sizes', () => {
    expect([stepSize(100, 1), stepSize(120, 1), stepSize(200, 1), stepSize(70, -1)]).toEqual([110, 135, 200, 70]);
  });

  it('keeps settings and places per book, and survives a storage that refuses writes', () => {
    const map = new Map<string, string>();
    const store = readerStorage({ getItem: (k) => map.get(k) ?? null, setItem: (k, v) => void map.set(k, v) });
    store.saveSettings({ ...DEFAULT_SETTINGS, size: 150 });
    store.savePlace('abc', { index: 2, fraction: 0.5 });
    expect([...map.keys()]).toEqual(['epub-reader', 'epub-place:abc']);
    expect(store.place('abc')).toEqual({ index: 2, fraction: 0.5 });
    expect(store.place('other')).toBeNull();
    const full = readerStorage({ getItem: () => null, setItem: () => { throw new Error('QuotaExceededError'); } });
    expect(() => full.savePlace('x', { index: 0, fraction: 0 })).not.toThrow();
  });
});

describe('progress', () => {
  const sizes = [100, 300, 0, 600];
  it.each([
    [{ index: 0, fraction: 0 }, 0],
    [{ index: 1, fraction: 0.5 }, 0.25],
    [{ index: 3, fraction: 0 }, 0.4],
    [{ index: 3, fraction: 1 }, 1],
  ])('weighs %j by chapter sizes', (place, progress) => {
    expect(progressOf(sizes, place)).toBeCloseTo(progress);
  });

  it.each([
    [0, { index: 0, fraction: 0 }],
    [0.25, { index: 1, fraction: 0.5 }],
    [0.4, { index: 3, fraction: 0 }],
    [1, { index: 3, fraction: 1 }],
  ])('turns the slider position %s back into a place', (progress, place) => {
    const found = placeAt(sizes, progress);
    expect(found.index).toBe(place.index);
    expect(found.fraction).toBeCloseTo(place.fraction);
  });

  it('moves evenly through a book without sizes', () => {
    expect(progressOf([0, 0], { index: 1, fraction: 0 })).toBe(0.5);
  });

  it('names the place by the last table-of-contents entry reached', () => {
    const marks = [
      { label: 'One', index: 0, at: 0 },
      { label: 'One, part two', index: 0, at: 0.5 },
      { label: 'Three', index: 2, at: 0 },
    ];
    expect(chapterName(marks, { index: 0, fraction: 0.4 })).toBe('One');
    expect(chapterName(marks, { index: 1, fraction: 0.1 })).toBe('One, part two');
    expect(chapterName(marks, { index: 2, fraction: 0 })).toBe('Three');
    expect(chapterName([{ label: 'Late', index: 3, at: 0 }], { index: 1, fraction: 0 })).toBeNull();
  });
});

describe('layout', () => {
  it.each([
    [[1400, 900], { columns: 2, columnWidth: 635, gap: 64, padding: 45 }],
    [[1000, 900], { columns: 1, columnWidth: 719, gap: 280, padding: 45 }],
    [[1600, 900], { columns: 2, gap: 80, padding: 45 }],
    [[500, 800], { columns: 1, columnWidth: 467, gap: 32, padding: 40 }],
    [[800, 200], { columns: 1, gap: 80, padding: 16 }],
    [[800, 2000], { columns: 1, gap: 80, padding: 48 }],
  ])('pages an area of %j', ([w, h], expected) => {
    expect(pagedLayout(w!, h!)).toMatchObject(expected);
  });

  it('scrolls with side padding, and always for vertical or SVG chapters', () => {
    expect(scrollLayout(1000, 800)).toEqual({ kind: 'scroll', sidePadding: 140, mediaHeight: 752 });
    expect(scrollLayout(400, 800).sidePadding).toBe(16);
    expect(layoutFor('paged', true, 1000, 800).kind).toBe('scroll');
    expect(layoutFor('paged', false, 1000, 800).kind).toBe('paged');
  });

  it('scales a fixed page to fit and centres it', () => {
    expect(fitPage({ width: 600, height: 800 }, 1200, 800)).toEqual({ scale: 1, left: 300, top: 0 });
    expect(fitPage({ width: 1200, height: 800 }, 600, 800)).toEqual({ scale: 0.5, left: 0, top: 200 });
  });

  it.each([
    ['light', [], ['#f4ecd8', '#1c1b1a']],
    ['sepia', ['#f4ecd8', '#4a3b2a', '#8a4b14'], []],
    ['dark', ['#1c1b1a', '#d9d5ce', '#8cb4ff'], []],
  ] as const)('colours the %s theme', (theme, present, absent) => {
    const css = readerStyle({ font: 'book', size: 100 }, theme, pagedLayout(1000, 800));
    for (const colour of present) expect(css).toContain(colour);
    for (const colour of absent) expect(css).not.toContain(colour);
  });

  it('sets the size as a root percentage and the chosen font, keeping code in its own', () => {
    const css = readerStyle({ font: 'serif', size: 135 }, 'light', scrollLayout(1000, 800));
    expect(css).toContain('html{font-size:135% !important');
    expect(css).toMatch(/body,body \*\{font-family:Georgia/);
    expect(css).toMatch(/code,pre.*monospace/);
    expect(readerStyle({ font: 'book', size: 100 }, 'light', scrollLayout(1000, 800))).not.toContain('font-family');
  });
});

describe('navigation', () => {
  it.each([
    [{ key: 'PageDown' }, 'paged', 'ltr', 'forward'],
    [{ key: ' ' }, 'paged', 'ltr', 'forward'],
    [{ key: ' ', shiftKey: true }, 'paged', 'ltr', 'back'],
    [{ key: 'ArrowRight' }, 'paged', 'ltr', 'forward'],
    [{ key: 'ArrowRight' }, 'paged', 'rtl', 'back'],
    [{ key: 'ArrowLeft' }, 'paged', 'rtl', 'forward'],
    [{ key: 'ArrowDown' }, 'paged', 'ltr', 'forward'],
    [{ key: 'ArrowUp' }, 'paged', 'ltr', 'back'],
    [{ key: 'Home' }, 'paged', 'ltr', 'first'],
    [{ key: 'ArrowDown' }, 'scroll', 'ltr', null],
    [{ key: ' ' }, 'scroll', 'ltr', null],
    [{ key: 'PageUp' }, 'scroll', 'ltr', 'back'],
    [{ key: 'ArrowRight' }, 'scroll', 'ltr', 'forward'],
    [{ key: 'ArrowRight', ctrlKey: true }, 'paged', 'ltr', null],
    [{ key: 'a' }, 'paged', 'ltr', null],
  ] as const)('%j in %s %s turns %s', (input, layout, direction, turn) => {
    expect(turnForKey(input, layout, direction)).toBe(turn);
  });

  it.each([
    [950, 'ltr', 'forward'],
    [50, 'ltr', 'back'],
    [500, 'ltr', null],
    [950, 'rtl', 'back'],
    [50, 'rtl', 'forward'],
  ] as const)('a click at %s of 1000 in a %s book turns %s', (x, direction, turn) => {
    expect(turnForClick(x, 1000, direction)).toBe(turn);
  });

  it.each([
    [-80, 10, 'ltr', 'forward'],
    [80, 10, 'ltr', 'back'],
    [-80, 10, 'rtl', 'back'],
    [-40, 0, 'ltr', null],
    [-80, 60, 'ltr', null],
  ] as const)('a swipe of %s,%s in a %s book turns %s', (dx, dy, direction, turn) => {
    expect(turnForSwipe(dx, dy, direction)).toBe(turn);
  });

  it('turns by the wheel once a notch is big enough, at most every 350 ms', () => {
    let now = 0;
    const wheel = wheelTurner(() => now);
    expect(wheel(0, 3)).toBeNull();
    expect(wheel(0, 100)).toBe('forward');
    now = 200;
    expect(wheel(0, 100)).toBeNull();
    now = 360;
    expect(wheel(0, -100)).toBe('back');
  });
});

describe('book search', () => {
  const chapters = ['Alpha beta ALPHA', 'nothing here', 'alpha\n\n  beta and alphabet'];
  const text = async (i: number) => chapters[i]!.replace(/\s+/g, ' ').trim();

  it('finds every occurrence without case, with context, and numbers them per chapter', async () => {
    const hits = await searchBook(3, text, '  alpha ');
    expect(hits.map((h) => [h.index, h.occurrence, h.match])).toEqual([
      [0, 0, 'Alpha'],
      [0, 1, 'ALPHA'],
      [2, 0, 'alpha'],
      [2, 1, 'alpha'],
    ]);
    expect(hits[1]).toMatchObject({ before: 'Alpha beta ', after: '' });
    expect((await searchBook(3, text, 'alpha   beta')).map((h) => h.index)).toEqual([0, 2]);
    expect(await searchBook(3, text, 'a')).toEqual([]);
  });

  it('stops at 200 hits and cuts the context to 40 before and 60 after', async () => {
    const long = 'x'.repeat(100) + ' needle '.repeat(300) + 'y'.repeat(100);
    const hits = await searchBook(1, async () => long, 'needle');
    expect(hits).toHaveLength(200);
    expect(hits[0]!.before).toHaveLength(40);
    expect(hits[0]!.after).toHaveLength(60);
  });

  it('finds the same n-th occurrence in the shown chapter', () => {
    document.body.innerHTML = '<p>Alpha <b>be</b>ta</p><style>.alpha{}</style><p>  ALPHA\n   beta <i>alp</i>ha</p>';
    const range = locateOccurrence(document.body, 'alpha beta', 1)!;
    expect(range.startNode.data).toBe('  ALPHA\n   beta ');
    expect(range.startOffset).toBe(2);
    expect(range.endNode).toBe(range.startNode);
    expect(range.startNode.data.slice(range.startOffset, range.endOffset)).toBe('ALPHA\n   beta');
    const across = locateOccurrence(document.body, 'alpha beta', 0)!;
    expect(across.endNode.data).toBe('ta');
    expect(locateOccurrence(document.body, 'alpha', 3)).toBeNull();
  });
});

describe('EPUB attachments', () => {
  it.each([
    ['application/epub+zip', 'book.bin', true],
    ['application/octet-stream', 'Book.EPUB', true],
    ['', 'a.epub', true],
    ['application/x-zip-compressed', 'a.epub', true],
    ['application/zip', 'a.zip', false],
    ['text/plain', 'a.epub', false],
  ])('%s named %s is a book: %s', (mime, name, expected) => {
    expect(isEpub(mime, name)).toBe(expected);
  });
});
