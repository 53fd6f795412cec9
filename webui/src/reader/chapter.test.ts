// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { memoryFiles } from './archive';
import { openBook, type Book } from './book';
import { CHAPTER_POLICY } from './chapter';
import { chapter, makeEpub, xhtml, type BookSpec, type Item } from './testing/epub';
import { stubObjectUrls } from './testing/objectUrls';

let urls: ReturnType<typeof stubObjectUrls>;
beforeEach(() => {
  urls = stubObjectUrls();
});

const open = (spec: BookSpec): Promise<Book> => openBook(memoryFiles(makeEpub(spec)));

async function prepared(spec: BookSpec, index = 0): Promise<{ book: Book; doc: Document; html: string }> {
  const book = await open(spec);
  const { html } = await book.chapter(index);
  return { book, doc: new DOMParser().parseFromString(html, 'text/html'), html };
}

const dataBytes = (url: string) => Uint8Array.from(atob(url.slice(url.indexOf(',') + 1)), (c) => c.charCodeAt(0));

const UID = 'urn:uuid:3f2504e0-4f89-11d3-9a0c-0305e82c3301';
// A font-like file, long enough that the obfuscated head is only part of it.
const FONT = Uint8Array.from({ length: 3000 }, (_, i) => (i * 7 + 3) & 0xff);

async function obfuscate(kind: 'idpf' | 'adobe'): Promise<Uint8Array> {
  const out = FONT.slice();
  let key: Uint8Array;
  let length: number;
  if (kind === 'idpf') {
    key = new Uint8Array(await crypto.subtle.digest('SHA-1', new TextEncoder().encode(UID)));
    length = 1040;
  } else {
    const hex = UID.slice('urn:uuid:'.length).replace(/-/g, '');
    key = Uint8Array.from({ length: 16 }, (_, i) => parseInt(hex.slice(i * 2, i * 2 + 2), 16));
    length = 1024;
  }
  for (let i = 0; i < length; i++) out[i]! ^= key[i % key.length]!;
  return out;
}

function encryption(algorithm: string, uri: string): string {
  return (
    '<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" xmlns:enc="http://www.w3.org/2001/04/xmlenc#">' +
    `<enc:EncryptedData><enc:EncryptionMethod Algorithm="${algorithm}"/>` +
    `<enc:CipherData><enc:CipherReference URI="${uri}"/></enc:CipherData></enc:EncryptedData></encryption>`
  );
}

describe('fonts', () => {
  it.each([
    ['the standard algorithm', 'idpf', 'http://www.idpf.org/2008/embedding'],
    ['the Adobe algorithm', 'adobe', 'http://ns.adobe.com/pdf/enc#RC'],
  ] as const)('restores a font obfuscated with %s', async (_, kind, algorithm) => {
    const { doc } = await prepared({
      identifier: UID,
      items: [
        { id: 'f', href: 'fonts/Book%20Face.otf', type: 'application/vnd.ms-opentype', content: await obfuscate(kind) },
        { id: 'css', href: 'style.css', type: 'text/css', content: '@font-face{font-family:B;src:url("fonts/Book%20Face.otf")}' },
        chapter('c1', '<p>Text</p>', { content: xhtml('<p>Text</p>', '<link rel="stylesheet" href="style.css"/>') }),
      ],
      files: { 'META-INF/encryption.xml': encryption(algorithm, 'OEBPS/fonts/Book%20Face.otf') },
    });
    const css = doc.querySelector('style')!.textContent!;
    const fontUrl = /url\("([^"]+)"\)/.exec(css)![1]!;
    expect(fontUrl.startsWith('data:font/otf;base64,')).toBe(true);
    expect(dataBytes(fontUrl)).toEqual(FONT);
  });

  it('leaves an Adobe-obfuscated font alone when the identifier is no UUID', async () => {
    const book = await open({
      identifier: 'isbn:978-0-00-000000-0',
      items: [
        { id: 'f', href: 'f.ttf', type: 'font/ttf', content: FONT },
        chapter('c1', '', { content: xhtml('<p>x</p>', '<style>@font-face{font-family:F;src:url(f.ttf)}</style>') }),
      ],
      files: { 'META-INF/encryption.xml': encryption('http://ns.adobe.com/pdf/enc#RC', 'OEBPS/f.ttf') },
    });
    const { html } = await book.chapter(0);
    expect(dataBytes(/url\("([^"]+)"\)/.exec(html)![1]!)).toEqual(FONT);
  });
});

describe('stylesheets', () => {
  it('inlines imports once, turns a media condition into a block and rewrites url()', async () => {
    const items: Item[] = [
      { id: 'a', href: 'css/a.css', type: 'text/css', content: '@import url("b.css") print;\n@import "c.css";\np{background:url(../img/p.png)}' },
      { id: 'b', href: 'css/b.css', type: 'text/css', content: '@import "a.css";\n@import "c.css";\n.b{color:red}' },
      { id: 'c', href: 'css/c.css', type: 'text/css', content: '.c{background:url("http://127.0.0.1:9/x.png")}' },
      { id: 'p', href: 'img/p.png', type: 'image/png', content: new Uint8Array([1, 2, 3]) },
      chapter('c1', '', { content: xhtml('<p>x</p>', '<link rel="stylesheet" href="css/a.css"/>') }),
    ];
    const { doc } = await prepared({ items });
    const css = doc.querySelector('style')!.textContent!;
    expect(css.match(/\.c\{/g)).toHaveLength(1);
    expect(css).toMatch(/@media print \{\s*\.b\{color:red\}\s*\}/);
    expect(css).not.toContain('@import');
    expect(css).not.toContain('127.0.0.1');
    const image = /p\{background:url\("([^"]+)"\)/.exec(css)![1]!;
    expect(await urls.bytes(image)).toEqual(new Uint8Array([1, 2, 3]));
  });

  it('keeps book stylesheets in their order and drops remote and missing ones', async () => {
    const head =
      '<link rel="stylesheet" href="http://127.0.0.1:9/remote.css"/><link rel="stylesheet" href="one.css"/>' +
      '<style>.inline{}</style><link rel="stylesheet" href="missing.css"/><link rel="alternate stylesheet" href="two.css"/>' +
      '<link rel="stylesheet" href="two.css" media="screen"/>';
    const { doc } = await prepared({
      items: [
        { id: 's1', href: 'one.css', type: 'text/css', content: '.one{}' },
        { id: 's2', href: 'two.css', type: 'text/css', content: '.two{}' },
        chapter('c1', '', { content: xhtml('<p>x</p>', head) }),
      ],
    });
    expect(doc.querySelectorAll('link')).toHaveLength(0);
    const described = [...doc.head.querySelectorAll('style')].map((el) => `${el.textContent} ${el.getAttribute('media') ?? ''}`.trim());
    expect(described).toEqual(['.one{}', '.inline{}', '.two{} screen']);
  });

  it('makes style text unable to close its element', async () => {
    const { doc } = await prepared({
      items: [
        { id: 'e', href: 'evil.css', type: 'text/css', content: 'p::after{content:"</style><img src=x>"}' },
        chapter('c1', '', {
          content: xhtml('<p>x</p>', '<style>@import "evil.css";</style><style>b::after{content:"&lt;/style&gt;&lt;img src=y&gt;"}</style>'),
        }),
      ],
    });
    expect(doc.querySelectorAll('img')).toHaveLength(0);
    const styles = [...doc.querySelectorAll('style')].map((s) => s.textContent);
    expect(styles.some((text) => text!.includes('\\3c /style>'))).toBe(true);
    expect(styles.every((text) => !text!.includes('<'))).toBe(true);
  });

  it('marks chapters written vertically to scroll', async () => {
    const book = await open({
      items: [
        chapter('c1', '', { content: xhtml('<p>縦</p>', '<style>html{-epub-writing-mode:vertical-rl}</style>') }),
        chapter('c2', '<p>横</p>'),
      ],
    });
    expect((await book.chapter(0)).scrolls).toBe(true);
    expect((await book.chapter(1)).scrolls).toBe(false);
  });
});

describe('references and links', () => {
  const spec: BookSpec = {
    items: [
      { id: 'p', href: 'img/p.png', type: 'image/png', content: new Uint8Array([9]) },
      { id: 'v', href: 'media/v.mp4', type: 'video/mp4', content: new Uint8Array([8]) },
      { id: 'sym', href: 'img/sym.svg', type: 'image/svg+xml', content: '<svg xmlns="http://www.w3.org/2000/svg"><symbol id="s"/></svg>' },
      chapter(
        'text/c1',
        '<p id="top">Start</p>' +
          '<img src="../img/p.png" srcset="../img/p.png 1x, http://127.0.0.1:9/big.png 2x" alt="pic"/>' +
          '<video poster="../img/p.png" src="../media/v.mp4"/>' +
          '<div style="background:url(../img/p.png)">bg</div>' +
          '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"><image xlink:href="../img/p.png"/>' +
          '<use href="../img/sym.svg#s"/><use href="http://127.0.0.1:9/x.svg#a"/><linearGradient id="g" href="#h"/></svg>' +
          '<a href="#top">same</a><a href="c2.xhtml#sec">next</a><a href="https://example.org/">web</a>' +
          '<a href="mailto:a@example.org">mail</a><a href="ftp://example.org/f">ftp</a><a href="missing.xhtml">gone</a>',
      ),
      chapter('text/c2', '<h1 id="sec">Two</h1>'),
    ],
  };

  it('turns every reference to the book into an object address and drops the rest', async () => {
    const { doc } = await prepared(spec);
    const img = doc.querySelector('img')!;
    expect(await urls.bytes(img.getAttribute('src')!)).toEqual(new Uint8Array([9]));
    expect(img.getAttribute('srcset')).toBe(`${img.getAttribute('src')} 1x`);
    const video = doc.querySelector('video')!;
    expect(await urls.bytes(video.getAttribute('poster')!)).toEqual(new Uint8Array([9]));
    expect(await urls.bytes(video.getAttribute('src')!)).toEqual(new Uint8Array([8]));
    expect(urls.live.get(video.getAttribute('src')!)!.type).toBe('video/mp4');
    expect(doc.querySelector('div')!.getAttribute('style')).toBe(`background:url("${img.getAttribute('src')}")`);
    const svg = doc.querySelector('svg')!;
    expect(svg.querySelector('image')!.getAttribute('xlink:href')).toBe(img.getAttribute('src'));
    const uses = svg.querySelectorAll('use');
    expect(uses).toHaveLength(1);
    expect(uses[0]!.getAttribute('href')).toMatch(/^blob:.*#s$/);
    expect(svg.querySelector('linearGradient')!.getAttribute('href')).toBe('#h');
  });

  it('marks links for the reader', async () => {
    const { doc } = await prepared(spec);
    const links = [...doc.querySelectorAll('a')].map((a) => [
      a.textContent,
      a.getAttribute('href'),
      a.getAttribute('data-fq-link'),
      a.getAttribute('data-fq-target') ?? a.getAttribute('data-fq-href'),
    ]);
    expect(links).toEqual([
      ['same', '#top', 'internal', 'OEBPS/text/c1.xhtml#top'],
      ['next', '#', 'internal', 'OEBPS/text/c2.xhtml#sec'],
      ['web', 'https://example.org/', 'external', 'https://example.org/'],
      ['mail', 'mailto:a@example.org', 'external', 'mailto:a@example.org'],
      ['ftp', null, 'external', null],
      ['gone', null, null, null],
    ]);
  });

  it('puts the content security policy first in the head', async () => {
    const { doc } = await prepared(spec);
    const first = doc.head.firstElementChild!;
    expect(first.outerHTML).toBe(`<meta http-equiv="Content-Security-Policy" content="${CHAPTER_POLICY}">`);
  });
});

describe('fixed layout and images', () => {
  it.each([
    ['the viewport meta', xhtml('<p>x</p>', '<meta name="viewport" content="width=600, height=800"/>'), { width: 600, height: 800 }],
    [
      'the view box of the page SVG',
      xhtml('<div><svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1200 1600"><rect width="10" height="10"/></svg></div>'),
      { width: 1200, height: 1600 },
    ],
    ['nothing', xhtml('<p>x</p>'), null],
  ])('takes a fixed page size from %s', async (_, content, size) => {
    const book = await open({
      metadata: '<meta property="rendition:layout">pre-paginated</meta>',
      items: [chapter('c1', '', { content })],
    });
    expect((await book.chapter(0)).size).toEqual(size);
  });

  it('shows an image chapter as a page holding it and an SVG chapter as a scroll', async () => {
    const book = await open({
      items: [
        { id: 'p', href: 'p.png', type: 'image/png', content: new Uint8Array([7]), spine: true },
        {
          id: 's',
          href: 's.svg',
          type: 'image/svg+xml',
          spine: true,
          content: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><text>Drawn</text></svg>',
        },
      ],
    });
    const image = await book.chapter(0);
    const src = /<img src="([^"]+)"/.exec(image.html)![1]!;
    expect(await urls.bytes(src)).toEqual(new Uint8Array([7]));
    const svg = await book.chapter(1);
    expect(svg.scrolls).toBe(true);
    expect(svg.html).toContain('<text>Drawn</text>');
    expect(await book.text(1)).toBe('Drawn');
  });
});

describe('destroy', () => {
  it('revokes every object address the book made, and makes no more', async () => {
    const { book } = await prepared({
      items: [
        { id: 'p', href: 'p.png', type: 'image/png', content: new Uint8Array([1]) },
        { id: 's', href: 's.css', type: 'text/css', content: 'p{background:url(p.png)}' },
        chapter('c1', '', { content: xhtml('<img src="p.png" alt=""/>', '<link rel="stylesheet" href="s.css"/>') }),
      ],
    });
    expect(urls.live.size).toBe(1);
    book.destroy();
    expect(urls.live.size).toBe(0);
    await expect(book.chapter(0)).rejects.toThrow();
    expect(await book.cover()).toBeNull();
  });
});
