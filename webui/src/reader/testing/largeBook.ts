// A large book for the figures: many chapters of text with a shared stylesheet, a table of
// contents for all of them, and stored (incompressible) images, as real illustrated books are.
import { zipSync, type Zippable } from 'fflate';
import { navDocument, packageDocument, xhtml, type Item } from './epub';

const WORDS =
  'the of and to in a is that for it as was with be by on not he this are or his from at which but have an they you were her she there would their we him been has when who will more no if out so said what up its about into than them can only other new some could time these two may then do first any my now such like our over man me even most made after also did many before must through back years where much your way well down should because each just those people how too little state good very make world still own see men work long get here between both life being under never day same another know while last might us great old year off come since against go came right used take three'.split(
    ' ',
  );

function paragraph(seed: number, words: number): string {
  let state = seed * 2654435761;
  const out: string[] = [];
  for (let i = 0; i < words; i++) {
    state = (state * 1103515245 + 12345) >>> 0;
    out.push(WORDS[state % WORDS.length]!);
  }
  return out.join(' ');
}

function noise(length: number, seed: number): Uint8Array {
  const out = new Uint8Array(length);
  let state = seed >>> 0 || 1;
  for (let i = 0; i < length; i++) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    out[i] = state & 0xff;
  }
  return out;
}

export interface LargeBookOptions {
  chapters?: number;
  /** Bytes of text per chapter (about). */
  chapterText?: number;
  images?: number;
  imageBytes?: number;
}

/** About 20 MiB with the defaults: 300 chapters of 60 KB text, 44 stored images of 380 KB. */
export function largeBook(options: LargeBookOptions = {}): Uint8Array {
  const { chapters = 300, chapterText = 60_000, images = 44, imageBytes = 380_000 } = options;
  const items: Item[] = [
    { id: 'css', href: 'style.css', type: 'text/css', content: 'body{margin:0 1em;line-height:1.5}h1{font-size:1.6em}p{text-indent:1.5em;margin:0}img{max-width:100%}' },
    {
      id: 'nav',
      href: 'nav.xhtml',
      type: 'application/xhtml+xml',
      properties: 'nav',
      content: navDocument(Array.from({ length: chapters }, (_, i) => ({ label: `Chapter ${i + 1}`, href: `c${i}.xhtml` }))),
    },
  ];
  for (let i = 0; i < images; i++) items.push({ id: `img${i}`, href: `images/i${i}.jpg`, type: 'image/jpeg' });
  const perParagraph = 120;
  for (let i = 0; i < chapters; i++) {
    const paragraphs: string[] = [];
    let size = 0;
    for (let p = 0; size < chapterText; p++) {
      const text = paragraph(i * 1000 + p, perParagraph);
      paragraphs.push(`<p>${text}</p>`);
      size += text.length + 7;
    }
    const image = images ? `<p><img src="images/i${i % images}.jpg" alt=""/></p>` : '';
    items.push({
      id: `c${i}`,
      href: `c${i}.xhtml`,
      type: 'application/xhtml+xml',
      spine: true,
      content: xhtml(`<h1>Chapter ${i + 1}</h1>${i % 8 === 0 ? image : ''}${paragraphs.join('')}`, '<link rel="stylesheet" href="style.css"/>', `Chapter ${i + 1}`),
    });
  }
  const encoder = new TextEncoder();
  const files: Zippable = {
    mimetype: [encoder.encode('application/epub+zip'), { level: 0 }],
    'META-INF/container.xml': encoder.encode(
      '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>',
    ),
    'OEBPS/content.opf': encoder.encode(packageDocument({ title: 'A Large Book', items })),
  };
  for (const item of items) {
    if (item.content !== undefined) files[`OEBPS/${item.href}`] = typeof item.content === 'string' ? encoder.encode(item.content) : item.content;
  }
  for (let i = 0; i < images; i++) files[`OEBPS/images/i${i}.jpg`] = [noise(imageBytes, i + 1), { level: 0 }];
  return zipSync(files, { level: 6 });
}
