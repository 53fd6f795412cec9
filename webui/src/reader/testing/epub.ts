// Small EPUB books built in memory for tests and benchmarks: each test names only what its
// rule needs, the rest gets sensible defaults.
import { zipSync, type Zippable } from 'fflate';

export type Content = string | Uint8Array;

export interface Item {
  id: string;
  href: string;
  type: string;
  content?: Content;
  properties?: string;
  fallback?: string;
  /** In the spine: true, or "no" for a non-linear itemref. */
  spine?: boolean | 'no';
  itemProperties?: string;
}

export interface BookSpec {
  version?: string;
  title?: string;
  creators?: string[];
  language?: string;
  identifier?: string;
  /** Extra metadata elements (raw XML). */
  metadata?: string;
  items?: Item[];
  /** Extra attributes of the spine element (raw), e.g. page-progression-direction="rtl". */
  spineAttributes?: string;
  guide?: string;
  /** Files outside the manifest (META-INF/encryption.xml, …), by path in the archive. */
  files?: Record<string, Content>;
  opfPath?: string;
  /** Replaces the generated package document. */
  opf?: string;
  /** false leaves META-INF/container.xml out. */
  container?: boolean;
}

export function xhtml(body: string, head = '', title = 'Chapter'): string {
  return (
    '<?xml version="1.0" encoding="utf-8"?>\n' +
    '<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">' +
    `<head><title>${title}</title>${head}</head><body>${body}</body></html>`
  );
}

export function chapter(id: string, body: string, extra: Partial<Item> = {}): Item {
  return { id, href: `${id}.xhtml`, type: 'application/xhtml+xml', content: xhtml(body), spine: true, ...extra };
}

const escape = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');

export function packageDocument(spec: BookSpec): string {
  const version = spec.version ?? '3.0';
  const items = spec.items ?? [];
  const manifest = items
    .map(
      (item) =>
        `<item id="${item.id}" href="${escape(item.href)}" media-type="${item.type}"` +
        (item.properties ? ` properties="${item.properties}"` : '') +
        (item.fallback ? ` fallback="${item.fallback}"` : '') +
        '/>',
    )
    .join('\n    ');
  const spine = items
    .filter((item) => item.spine)
    .map(
      (item) =>
        `<itemref idref="${item.id}"` +
        (item.spine === 'no' ? ' linear="no"' : '') +
        (item.itemProperties ? ` properties="${item.itemProperties}"` : '') +
        '/>',
    )
    .join('\n    ');
  const creators = (spec.creators ?? ['Test Author']).map((c) => `<dc:creator>${escape(c)}</dc:creator>`).join('');
  return `<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="${version}" unique-identifier="uid">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">
    <dc:identifier id="uid">${escape(spec.identifier ?? 'urn:uuid:0b6c3a3e-5f1e-4c2a-9d7e-2f1a7c9e8b10')}</dc:identifier>
    <dc:title>${escape(spec.title ?? 'Test Book')}</dc:title>
    ${creators}
    <dc:language>${spec.language ?? 'en'}</dc:language>
    ${spec.metadata ?? ''}
  </metadata>
  <manifest>
    ${manifest}
  </manifest>
  <spine ${spec.spineAttributes ?? ''}>
    ${spine}
  </spine>
  ${spec.guide ? `<guide>${spec.guide}</guide>` : ''}
</package>`;
}

const encoder = new TextEncoder();
const bytes = (content: Content) => (typeof content === 'string' ? encoder.encode(content) : content);

export function folder(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? '' : path.slice(0, cut + 1);
}

/** The book as the bytes of an EPUB file. */
export function makeEpub(spec: BookSpec): Uint8Array {
  const opfPath = spec.opfPath ?? 'OEBPS/content.opf';
  const files: Zippable = { mimetype: [encoder.encode('application/epub+zip'), { level: 0 }] };
  if (spec.container !== false) {
    files['META-INF/container.xml'] = encoder.encode(
      '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">' +
        `<rootfiles><rootfile full-path="${opfPath}" media-type="application/oebps-package+xml"/></rootfiles></container>`,
    );
  }
  files[opfPath] = encoder.encode(spec.opf ?? packageDocument(spec));
  for (const item of spec.items ?? []) {
    if (item.content !== undefined) files[folder(opfPath) + decodeURI(item.href)] = bytes(item.content);
  }
  for (const [path, content] of Object.entries(spec.files ?? {})) files[path] = bytes(content);
  return zipSync(files);
}

/** The standard EPUB 3 navigation document for a flat list of chapters. */
export function navDocument(entries: { label: string; href: string; children?: { label: string; href: string }[] }[]): string {
  const list = (items: typeof entries): string =>
    '<ol>' +
    items
      .map(
        (e) =>
          `<li><a href="${e.href}">${e.label}</a>${e.children?.length ? list(e.children) : ''}</li>`,
      )
      .join('') +
    '</ol>';
  return xhtml(`<nav epub:type="landmarks"><ol><li><a href="c1.xhtml">Start</a></li></ol></nav><nav epub:type="toc">${list(entries)}</nav>`);
}
