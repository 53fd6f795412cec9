import 'fake-indexeddb/auto';
import { describe, expect, it } from 'vitest';
import { indexedDbCoverStore, memoryCoverStore, type CoverEntry } from './coverStore';
import { COVER_SIZE_LIMIT, coverPreviews, coverWidth, scaledSize, type CoverBook, type CoverDeps } from './covers';

describe('sizes', () => {
  it.each([
    [1, 360],
    [1.5, 540],
    [2, 720],
    [3, 720],
    [0, 360],
  ])('a device pixel ratio of %s draws %s pixels wide', (ratio, width) => {
    expect(coverWidth(ratio)).toBe(width);
  });

  it.each([
    [[1200, 1800, 360], { width: 360, height: 540 }],
    [[200, 300, 360], { width: 200, height: 300 }],
    [[5000, 10, 720], { width: 720, height: 1 }],
  ] as const)('scales %j down, never up', ([w, h, max], size) => {
    expect(scaledSize(w, h, max)).toEqual(size);
  });
});

function harness(books: Record<string, Partial<CoverBook> | Error>, store = memoryCoverStore()) {
  const log: string[] = [];
  const deps: CoverDeps = {
    store,
    devicePixelRatio: () => 2,
    async fetchBytes(url) {
      log.push(`fetch ${url}`);
      return new TextEncoder().encode(url);
    },
    async open(bytes) {
      const url = new TextDecoder().decode(bytes);
      const book = books[url];
      if (book instanceof Error) throw book;
      log.push(`open ${url}`);
      return {
        title: 'T',
        creators: ['C'],
        cover: async () => ({ bytes: new Uint8Array([1]), type: 'image/png' }),
        destroy: () => log.push(`destroy ${url}`),
        ...book,
      };
    },
    async render(_, width) {
      await new Promise((r) => setTimeout(r, 5));
      log.push(`render ${width}`);
      return new Blob(['webp'], { type: 'image/webp' });
    },
  };
  return { previews: coverPreviews(deps), log, store };
}

describe('previews', () => {
  it('makes one cover at a time and keeps title and creators with it', async () => {
    const { previews, log, store } = harness({ a: {}, b: { title: 'B', creators: [] } });
    const [a, b] = await Promise.all([
      previews.preview({ key: 'ka', url: 'a', sizeBytes: 10 }),
      previews.preview({ key: 'kb', url: 'b', sizeBytes: 10 }),
    ]);
    expect(log).toEqual(['fetch a', 'open a', 'render 720', 'destroy a', 'fetch b', 'open b', 'render 720', 'destroy b']);
    expect(a).toMatchObject({ title: 'T', creators: ['C'] });
    expect(a.image?.type).toBe('image/webp');
    expect(b).toMatchObject({ title: 'B', creators: [] });
    expect([...store.entries.keys()]).toEqual(['ka', 'kb']);
  });

  it.each([
    ['a book that fails to open', new Error('broken'), { image: null, title: '', creators: [] }],
    ['a book without a cover', { cover: async () => null }, { image: null, title: 'T', creators: ['C'] }],
  ] as const)('stores %s as an empty entry and never tries it again', async (_, book, expected) => {
    const store = memoryCoverStore();
    const first = harness({ x: book as Partial<CoverBook> | Error }, store);
    expect(await first.previews.preview({ key: 'k', url: 'x', sizeBytes: 10 })).toEqual(expected);
    const second = harness({ x: {} }, store);
    expect(await second.previews.preview({ key: 'k', url: 'x', sizeBytes: 10 })).toEqual(expected);
    expect(second.log).toEqual([]);
  });

  it('makes nothing for a book over 80 MiB', async () => {
    const { previews, log, store } = harness({ big: {} });
    const entry = await previews.preview({ key: 'k', url: 'big', sizeBytes: COVER_SIZE_LIMIT + 1 });
    expect(entry.image).toBeNull();
    expect(log).toEqual([]);
    expect(store.entries.size).toBe(0);
  });
});

describe('the IndexedDB store', () => {
  it('keeps entries across stores of the same database', async () => {
    const entry: CoverEntry = { image: null, title: 'Книга', creators: ['A', 'B'] };
    await indexedDbCoverStore().put('sha', entry);
    expect(await indexedDbCoverStore().get('sha')).toEqual(entry);
    expect(await indexedDbCoverStore().get('missing')).toBeUndefined();
  });
});
