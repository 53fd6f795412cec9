// @vitest-environment jsdom
import { zipSync } from 'fflate';
import { beforeEach, describe, expect, it } from 'vitest';
import { memoryFiles } from './archive';
import { openBook, type Book } from './book';
import { BookError } from './errors';
import { chapter, makeEpub, navDocument, xhtml, type BookSpec } from './testing/epub';
import { stubObjectUrls } from './testing/objectUrls';

const open = (spec: BookSpec | Uint8Array): Promise<Book> =>
  openBook(memoryFiles(ArrayBuffer.isView(spec) ? (spec as Uint8Array) : makeEpub(spec as BookSpec)));

async function failure(spec: BookSpec | Uint8Array): Promise<{ kind: string; reason: string }> {
  try {
    await open(spec);
  } catch (error) {
    if (error instanceof BookError) return { kind: error.kind, reason: error.message };
    throw error;
  }
  throw new Error('the book opened');
}

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);

beforeEach(() => {
  stubObjectUrls();
});

describe('metadata', () => {
  it('reads the main title, creators, language and version', async () => {
    const book = await open({
      version: '3.0',
      title: 'Subtitle first',
      metadata:
        '<dc:title id="main">The Real Title</dc:title><meta refines="#main" property="title-type">main</meta>' +
        '<dc:creator>Second Author</dc:creator>',
      creators: ['First Author'],
      language: 'ru',
      items: [chapter('c1', '<p>x</p>')],
    });
    expect(book).toMatchObject({
      version: '3.0',
      title: 'The Real Title',
      creators: ['First Author', 'Second Author'],
      language: 'ru',
      direction: 'ltr',
      fixed: false,
    });
  });

  it('takes the first title and version 2.0 when the package states none', async () => {
    const book = await open({
      opf: `<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>One</dc:title><dc:title>Two</dc:title></metadata>
        <manifest><item id="c" href="c.xhtml" media-type="application/xhtml+xml"/></manifest><spine><itemref idref="c"/></spine></package>`,
      files: { 'OEBPS/c.xhtml': xhtml('<p>x</p>') },
    });
    expect(book.title).toBe('One');
    expect(book.version).toBe('2.0');
  });

  it.each([
    ['the rendition property', { metadata: '<meta property="rendition:layout">pre-paginated</meta>' }],
    ['the fixed-layout meta', { metadata: '<meta name="fixed-layout" content="true"/>' }],
    [
      'the display options file',
      {
        files: {
          'META-INF/com.apple.ibooks.display-options.xml':
            '<?xml version="1.0"?><display_options><platform name="*"><option name="fixed-layout">true</option></platform></display_options>',
        },
      },
    ],
  ])('is fixed-layout by %s', async (_, extra) => {
    const book = await open({ items: [chapter('c1', '<p>x</p>')], ...extra });
    expect(book.fixed).toBe(true);
    expect(book.spine[0]!.fixed).toBe(true);
  });

  it('reads direction, linearity and spreads from the spine', async () => {
    const book = await open({
      spineAttributes: 'page-progression-direction="rtl"',
      items: [
        chapter('c1', '<p>א</p>', { itemProperties: 'page-spread-right rendition:layout-pre-paginated' }),
        chapter('c2', '<p>ב</p>', { spine: 'no', itemProperties: 'rendition:page-spread-center' }),
      ],
    });
    expect(book.direction).toBe('rtl');
    expect(book.spine.map((c) => [c.path, c.linear, c.fixed, c.spread])).toEqual([
      ['OEBPS/c1.xhtml', true, true, 'right'],
      ['OEBPS/c2.xhtml', false, false, 'center'],
    ]);
  });
});

describe('archive and package', () => {
  it('refuses a book whose directory claims more than 600 MB before inflating anything', async () => {
    // A valid small book whose directory entry for one file claims 700 MB.
    const bytes = makeEpub({ items: [chapter('c1', '<p>x</p>')] });
    const dv = new DataView(bytes.buffer);
    let at = bytes.length - 22;
    while (dv.getUint32(at, true) !== 0x06054b50) at--;
    const directory = dv.getUint32(at + 16, true);
    dv.setUint32(directory + 24, 700 * 1024 * 1024, true);
    expect(await failure(bytes)).toEqual({ kind: 'broken', reason: 'the book unpacks to more than 600 MB' });
  });

  it('never inflates past the size the directory declares', async () => {
    const bytes = zipSync({ 'a.txt': new Uint8Array(100_000).fill(65) });
    const dv = new DataView(bytes.buffer);
    let at = bytes.length - 22;
    while (dv.getUint32(at, true) !== 0x06054b50) at--;
    const directory = dv.getUint32(at + 16, true);
    dv.setUint32(directory + 24, 10, true);
    const files = memoryFiles(bytes);
    expect((await files.read('a.txt')).length).toBe(10);
  });

  it.each([
    ['bytes that are no zip', new TextEncoder().encode('just some text, not an archive at all'), 'not-epub'],
    ['a zip without a package document', zipSync({ 'readme.txt': new TextEncoder().encode('hi') }), 'not-epub'],
  ])('calls %s not an EPUB', async (_, bytes, kind) => {
    expect((await failure(bytes)).kind).toBe(kind);
  });

  it('finds the package without a container and files without regard to case', async () => {
    const book = await open({
      container: false,
      opfPath: 'book/Package.opf',
      items: [{ id: 'c1', href: 'TEXT/One.xhtml', type: 'application/xhtml+xml', spine: true }],
      files: { 'book/text/one.xhtml': xhtml('<p>Found</p>') },
    });
    expect(book.spine.map((c) => c.path)).toEqual(['book/text/one.xhtml']);
    expect(await book.text(0)).toBe('Found');
  });

  it('follows spine fallbacks to a chapter it can show and stops on loops', async () => {
    const book = await open({
      items: [
        { id: 'odd', href: 'c.odd', type: 'application/x-odd', content: 'x', fallback: 'fb', spine: true },
        chapter('fb', '<p>Fallback shown</p>'),
        { id: 'l1', href: 'l1.odd', type: 'application/x-odd', content: 'x', fallback: 'l2', spine: true },
        { id: 'l2', href: 'l2.odd', type: 'application/x-odd', content: 'x', fallback: 'l1' },
        chapter('c2', '<p>Last</p>'),
      ],
    });
    expect(book.spine.map((c) => c.path)).toEqual(['OEBPS/fb.xhtml', 'OEBPS/fb.xhtml', 'OEBPS/c2.xhtml']);
    expect(await book.text(0)).toBe('Fallback shown');
  });

  it('makes every document but the navigation a chapter when the spine has none', async () => {
    const book = await open({
      items: [
        { id: 'nav', href: 'nav.xhtml', type: 'application/xhtml+xml', properties: 'nav', content: navDocument([]) },
        { id: 'a', href: 'a.xhtml', type: 'application/xhtml+xml', content: xhtml('<p>A</p>') },
        { id: 'img', href: 'i.png', type: 'image/png', content: PNG },
        { id: 'b', href: 'b.html', type: 'text/html', content: '<p>B' },
      ],
    });
    expect(book.spine.map((c) => c.path)).toEqual(['OEBPS/a.xhtml', 'OEBPS/b.html']);
  });

  it.each([
    ['no chapters at all', { items: [{ id: 'img', href: 'i.png', type: 'image/png', content: PNG }] }, 'broken'],
    [
      'an encrypted chapter',
      {
        items: [chapter('c1', '<p>x</p>')],
        files: {
          'META-INF/encryption.xml':
            '<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" xmlns:enc="http://www.w3.org/2001/04/xmlenc#">' +
            '<enc:EncryptedData><enc:EncryptionMethod Algorithm="http://www.w3.org/2001/04/xmlenc#aes128-cbc"/>' +
            '<enc:CipherData><enc:CipherReference URI="OEBPS/c1.xhtml"/></enc:CipherData></enc:EncryptedData></encryption>',
        },
      },
      'drm',
    ],
  ])('fails a book with %s', async (_, spec, kind) => {
    expect((await failure(spec as BookSpec)).kind).toBe(kind);
  });
});

describe('table of contents', () => {
  it('reads the toc nav of the navigation document, nested, with resolved targets', async () => {
    const book = await open({
      items: [
        {
          id: 'nav',
          href: 'nav/nav.xhtml',
          type: 'application/xhtml+xml',
          properties: 'nav',
          content: navDocument([
            { label: 'One', href: '../c1.xhtml', children: [{ label: 'Part', href: '../c1.xhtml#p2' }] },
            { label: '', href: '../c2.xhtml' },
          ]),
        },
        chapter('c1', '<p>1</p><p id="p2">2</p>'),
        chapter('c2', '<p>3</p>'),
      ],
    });
    expect(book.toc).toEqual([
      { label: 'One', target: 'OEBPS/c1.xhtml', children: [{ label: 'Part', target: 'OEBPS/c1.xhtml#p2', children: [] }] },
      { label: '…', target: 'OEBPS/c2.xhtml', children: [] },
    ]);
    expect(book.indexOf('OEBPS/c2.xhtml')).toBe(1);
    expect(book.indexOf('OEBPS/c1.xhtml#p2')).toBe(0);
    expect(book.indexOf('OEBPS/missing.xhtml')).toBe(-1);
  });

  it('reads the NCX named by the spine when there is no navigation document', async () => {
    const ncx = `<?xml version="1.0"?><ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1"><navMap>
      <navPoint id="a"><navLabel><text>Глава 1</text></navLabel><content src="c1.xhtml"/>
        <navPoint id="b"><navLabel><text>Sub</text></navLabel><content src="c1.xhtml#s"/></navPoint></navPoint>
      </navMap></ncx>`;
    const book = await open({
      version: '2.0',
      spineAttributes: 'toc="ncx"',
      items: [{ id: 'ncx', href: 'toc.ncx', type: 'application/x-dtbncx+xml', content: ncx }, chapter('c1', '<p>1</p>')],
    });
    expect(book.toc).toEqual([
      {
        label: 'Глава 1',
        target: 'OEBPS/c1.xhtml',
        children: [{ label: 'Sub', target: 'OEBPS/c1.xhtml#s', children: [] }],
      },
    ]);
  });
});

describe('cover', () => {
  // Each image's bytes carry its id, so the test sees which file the rule picked.
  const png = (id: string) => new Uint8Array([...PNG, ...new TextEncoder().encode(id)]);
  const image = (id: string, href: string, extra: object = {}) => ({ id, href, type: 'image/png', content: png(id), ...extra });
  const cases: [string, BookSpec, string | null][] = [
    [
      'the cover-image property',
      { items: [image('cover', 'cover.png'), image('pic', 'pic.png', { properties: 'cover-image' }), chapter('c1', 'x')] },
      'pic',
    ],
    [
      'the cover meta by id',
      { metadata: '<meta name="cover" content="art"/>', items: [image('cover', 'cover.png'), image('art', 'art.png'), chapter('c1', 'x')] },
      'art',
    ],
    [
      'the cover meta by path',
      { metadata: '<meta name="cover" content="img/art.png"/>', items: [image('a1', 'img/art.png'), chapter('c1', 'x')] },
      'a1',
    ],
    [
      'the image inside the guide cover page',
      {
        guide: '<reference type="cover" href="front.xhtml" title="Cover"/>',
        items: [image('i1', 'images/front.png'), chapter('front', '<img src="images/front.png" alt=""/>'), chapter('c1', 'x')],
      },
      'i1',
    ],
    [
      'an image whose name says cover',
      { items: [image('i1', 'a.png'), image('i2', 'img/Cover.png'), chapter('c1', 'x')] },
      'i2',
    ],
    ['the first chapter when it is an image', { items: [image('p1', 'page1.png', { spine: true }), chapter('c1', 'x')] }, 'p1'],
    ['nothing', { items: [image('i1', 'a.png'), chapter('c1', 'x')] }, null],
  ];

  it.each(cases)('is found by %s', async (_, spec, expected) => {
    const cover = await (await open(spec)).cover();
    expect(cover).toEqual(expected === null ? null : { bytes: png(expected), type: 'image/png' });
  });
});

describe('text of chapters', () => {
  const encodeUtf16 = (text: string, littleEndian: boolean) => {
    const out = new Uint8Array(2 + text.length * 2);
    const dv = new DataView(out.buffer);
    dv.setUint16(0, 0xfeff, littleEndian);
    for (let i = 0; i < text.length; i++) dv.setUint16(2 + i * 2, text.charCodeAt(i), littleEndian);
    return out;
  };
  // "Привет, мир" in Windows-1251.
  const cp1251 = new Uint8Array([0xcf, 0xf0, 0xe8, 0xe2, 0xe5, 0xf2, 0x2c, 0x20, 0xec, 0xe8, 0xf0]);
  const concat = (...parts: (string | Uint8Array)[]) => {
    const chunks = parts.map((p) => (typeof p === 'string' ? new TextEncoder().encode(p) : p));
    const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
    let at = 0;
    for (const c of chunks) out.set(c, at), (at += c.length);
    return out;
  };
  const cases: [string, string | Uint8Array, string][] = [
    ['UTF-16 little-endian with a byte-order mark', encodeUtf16(xhtml('<p>Привет, мир</p>'), true), 'Привет, мир'],
    ['UTF-16 big-endian with a byte-order mark', encodeUtf16(xhtml('<p>Привет, мир</p>'), false), 'Привет, мир'],
    [
      'Windows-1251 named by the XML declaration',
      concat('<?xml version="1.0" encoding="windows-1251"?><html xmlns="http://www.w3.org/1999/xhtml"><body><p>', cp1251, '</p></body></html>'),
      'Привет, мир',
    ],
    [
      'Windows-1251 named by a meta charset',
      concat('<html xmlns="http://www.w3.org/1999/xhtml"><head><meta charset="windows-1251"/></head><body><p>', cp1251, '</p></body></html>'),
      'Привет, мир',
    ],
    ['UTF-8 with a byte-order mark', concat(new Uint8Array([0xef, 0xbb, 0xbf]), xhtml('<p>Ünïcode</p>')), 'Ünïcode'],
    [
      'broken XML with HTML entities and a stray ampersand',
      '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd">' +
        '<html xmlns="http://www.w3.org/1999/xhtml"><body><p>Tom &amp; Jerry &mdash; &laquo;cats&raquo; & dogs&nbsp;&hellip; caf&eacute; &#233; &LT;b&GT;</p></body></html>',
      'Tom & Jerry — «cats» & dogs … café é <b>',
    ],
    ['markup that only HTML can read', '<html><body><p>Unclosed <b>bold<p>next</body>', 'Unclosed bold next'],
  ];

  it.each(cases)('decodes %s', async (_, content, expected) => {
    const book = await open({ items: [{ id: 'c1', href: 'c1.xhtml', type: 'application/xhtml+xml', content, spine: true }] });
    expect(await book.text(0)).toBe(expected);
    const prepared = await book.chapter(0);
    expect(prepared.html).toContain(expected.split(' ')[0]);
  });
});
