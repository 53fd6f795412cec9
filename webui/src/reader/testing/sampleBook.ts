// An ordinary book for the browser tests: a cover, a table of contents with a section inside a
// chapter, chapters long enough for several pages, an illustration and, when given, a font the
// book obfuscates.
import { chapter, makeEpub, navDocument, xhtml, type Item } from './epub';
import { solidPng } from './png';

export const SAMPLE_UID = 'urn:uuid:6f1c2a4e-93b1-4c1e-8a55-0d2c9b7e4f31';

const SENTENCES = [
  'The morning light fell across the garden and the paths were still wet from the rain.',
  'She counted the rows of beans twice, because the first time a blackbird had distracted her.',
  'Nobody in the village remembered who had planted the old pear tree by the gate.',
  'Every season brought its own small quarrel with the weather, and every season ended in a truce.',
  'The notebook on the kitchen table held years of dates, yields and careful drawings of leaves.',
];

function paragraphs(seed: number, count: number): string {
  return Array.from({ length: count }, (_, p) => `<p>${Array.from({ length: 5 }, (_, s) => SENTENCES[(seed + p + s) % SENTENCES.length]).join(' ')}</p>`).join('');
}

export function sampleBook(font?: Uint8Array): Uint8Array {
  const head = '<link rel="stylesheet" href="style.css"/>';
  const items: Item[] = [
    { id: 'cover-image', href: 'images/cover.png', type: 'image/png', properties: 'cover-image', content: solidPng(300, 450, [40, 110, 90]) },
    { id: 'fig', href: 'images/fig.png', type: 'image/png', content: solidPng(400, 240, [180, 120, 40]) },
    {
      id: 'css',
      href: 'style.css',
      type: 'text/css',
      content: (font ? '@font-face{font-family:"Book Face";src:url(fonts/face.woff2)}body{font-family:"Book Face",serif}' : '') + 'h1{color:#7a2e12}p{margin:0 0 .6em}',
    },
    {
      id: 'nav',
      href: 'nav.xhtml',
      type: 'application/xhtml+xml',
      properties: 'nav',
      content: navDocument([
        { label: 'Spring', href: 'c1.xhtml' },
        { label: 'Summer', href: 'c2.xhtml', children: [{ label: 'The pear tree', href: 'c2.xhtml#pear' }] },
        { label: 'Autumn', href: 'c3.xhtml' },
        { label: 'Winter', href: 'c4.xhtml' },
      ]),
    },
    chapter('c1', '', { content: xhtml(`<h1>Spring</h1>${paragraphs(0, 24)}<p><a href="c2.xhtml#pear">To the pear tree</a> · <a href="https://example.org/garden">The garden society</a></p>`, head) }),
    chapter('c2', '', { content: xhtml(`<h1>Summer</h1>${paragraphs(1, 14)}<h2 id="pear">The pear tree</h2><p><img src="images/fig.png" alt="A pear tree"/></p>${paragraphs(2, 14)}`, head) }),
    chapter('c3', '', { content: xhtml(`<h1>Autumn</h1>${paragraphs(3, 20)}<p>The word marrow appears here.</p>`, head) }),
    chapter('c4', '', { content: xhtml(`<h1>Winter</h1>${paragraphs(4, 20)}<p>The word marrow appears here too.</p>`, head) }),
  ];
  const files: Record<string, Uint8Array | string> = {};
  if (font) {
    items.push({ id: 'font', href: 'fonts/face.woff2', type: 'font/woff2' });
    files['OEBPS/fonts/face.woff2'] = font;
    files['META-INF/encryption.xml'] =
      '<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" xmlns:enc="http://www.w3.org/2001/04/xmlenc#">' +
      '<enc:EncryptedData><enc:EncryptionMethod Algorithm="http://www.idpf.org/2008/embedding"/>' +
      '<enc:CipherData><enc:CipherReference URI="OEBPS/fonts/face.woff2"/></enc:CipherData></enc:EncryptedData></encryption>';
  }
  return makeEpub({ title: 'The Garden Year', creators: ['Ada Green'], identifier: SAMPLE_UID, items, files });
}

/** Obfuscates a font the standard way for the sample book's identifier. */
export async function obfuscateFont(font: Uint8Array): Promise<Uint8Array> {
  const key = new Uint8Array(await crypto.subtle.digest('SHA-1', new TextEncoder().encode(SAMPLE_UID)));
  const out = font.slice();
  for (let i = 0; i < Math.min(1040, out.length); i++) out[i]! ^= key[i % 20]!;
  return out;
}
