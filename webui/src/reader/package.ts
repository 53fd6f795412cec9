// The package of a book: container, package document, metadata, manifest, layout, encryption,
// spine, table of contents and the cover's place.
import type { BookFiles } from './archive';
import { decodeText } from './decode';
import { BookError } from './errors';
import { attr, childElements, elements, firstElement, parseMarkup, textOf, type MarkupKind } from './markup';
import { resolveHref, typeByExtension } from './paths';
import type { BookPackage, Chapter, ManifestItem, Protection, Spread, TocEntry } from './types';

export const IDPF_OBFUSCATION = 'http://www.idpf.org/2008/embedding';
export const ADOBE_OBFUSCATION = 'http://ns.adobe.com/pdf/enc#RC';

const DOCUMENT_TYPES = new Set([
  'application/xhtml+xml',
  'application/x-dtbook+xml',
  'text/x-oeb1-document',
  'text/html',
]);
const CHAPTER_TYPES = new Set([...DOCUMENT_TYPES, 'image/svg+xml', 'image/jpeg', 'image/png', 'image/gif', 'image/webp']);

export function isImageType(type: string): boolean {
  return type.startsWith('image/');
}

/** How a file of the given type is parsed: SVG and HTML as such, everything else as XHTML. */
export function markupKind(type: string): MarkupKind {
  if (type === 'image/svg+xml') return 'svg';
  if (type === 'text/html') return 'html';
  return 'xhtml';
}

export async function readText(files: BookFiles, name: string): Promise<string> {
  return decodeText(await files.read(name));
}

async function readXml(files: BookFiles, name: string, kind: MarkupKind = 'xml'): Promise<Document> {
  return parseMarkup(await readText(files, name), kind);
}

async function findPackagePath(files: BookFiles): Promise<string> {
  const container = files.find('META-INF/container.xml');
  if (container) {
    const doc = await readXml(files, container);
    const rootfiles = elements(doc, 'rootfile');
    const chosen =
      rootfiles.find((r) => /oebps-package/i.test(r.getAttribute('media-type') ?? '')) ?? rootfiles[0];
    const path = chosen?.getAttribute('full-path');
    const found = path ? files.find(path.replace(/^\/+/, '')) : null;
    if (found) return found;
  }
  const opf = files.names().find((name) => name.toLowerCase().endsWith('.opf'));
  if (!opf) throw new BookError('not-epub', 'no package document');
  return opf;
}

function words(value: string | null): string[] {
  return (value ?? '').split(/\s+/).filter(Boolean);
}

function readManifest(doc: Document, files: BookFiles, packagePath: string): ManifestItem[] {
  const manifest = firstElement(doc, 'manifest');
  if (!manifest) return [];
  const items: ManifestItem[] = [];
  for (const el of childElements(manifest, 'item')) {
    const href = el.getAttribute('href');
    const resolved = href ? resolveHref(packagePath, href) : null;
    if (!resolved) continue;
    const stored = files.find(resolved.path);
    const declared = (el.getAttribute('media-type') ?? '').trim().toLowerCase();
    items.push({
      id: el.getAttribute('id') ?? '',
      path: stored ?? resolved.path,
      type: declared || typeByExtension(resolved.path),
      properties: words(el.getAttribute('properties')),
      fallback: el.getAttribute('fallback'),
      present: stored !== null,
    });
  }
  return items;
}

function metaValue(doc: Document, property: string): string | null {
  for (const meta of elements(doc, 'meta')) {
    if (meta.getAttribute('property') === property && !meta.getAttribute('refines')) return textOf(meta);
    if (meta.getAttribute('name') === property) return (meta.getAttribute('content') ?? '').trim();
  }
  return null;
}

async function isFixed(doc: Document, files: BookFiles): Promise<boolean> {
  if (metaValue(doc, 'rendition:layout') === 'pre-paginated') return true;
  if (metaValue(doc, 'fixed-layout')?.toLowerCase() === 'true') return true;
  const options = files.find('META-INF/com.apple.ibooks.display-options.xml');
  if (!options) return false;
  try {
    const opts = await readXml(files, options);
    return elements(opts, 'option').some(
      (o) => o.getAttribute('name') === 'fixed-layout' && textOf(o).toLowerCase() === 'true',
    );
  } catch {
    return false;
  }
}

function readTitle(doc: Document): string {
  // An HTML head's own title is not the book's ("dc:title" stays itself when parsed as HTML).
  const titles = elements(doc, 'title').filter(
    (t) => !(t.localName === 'title' && t.namespaceURI === 'http://www.w3.org/1999/xhtml'),
  );
  const mainIds = new Set(
    elements(doc, 'meta')
      .filter((m) => m.getAttribute('property') === 'title-type' && textOf(m) === 'main')
      .map((m) => (m.getAttribute('refines') ?? '').replace(/^#/, '')),
  );
  const main = titles.find((t) => mainIds.has(t.getAttribute('id') ?? ''));
  return textOf(main ?? titles[0] ?? null);
}

function readIdentifier(doc: Document): string {
  const pkg = doc.documentElement;
  const uid = pkg.getAttribute('unique-identifier');
  const ids = elements(doc, 'identifier');
  const unique = uid ? ids.find((el) => el.getAttribute('id') === uid) : undefined;
  return (unique ?? ids[0])?.textContent?.trim() ?? '';
}

async function readProtection(files: BookFiles): Promise<Map<string, Protection>> {
  const protection = new Map<string, Protection>();
  for (const name of files.names()) {
    if (files.info(name)?.encrypted) protection.set(name, 'encrypted');
  }
  const encryption = files.find('META-INF/encryption.xml');
  if (!encryption) return protection;
  const doc = await readXml(files, encryption);
  for (const data of elements(doc, 'EncryptedData')) {
    const algorithm = firstElement(data, 'EncryptionMethod')?.getAttribute('Algorithm') ?? '';
    const uri = firstElement(data, 'CipherReference')?.getAttribute('URI');
    const resolved = uri ? resolveHref('', uri) : null;
    if (!resolved) continue;
    const name = files.find(resolved.path) ?? resolved.path;
    const kind: Protection =
      algorithm === IDPF_OBFUSCATION ? 'idpf' : algorithm === ADOBE_OBFUSCATION ? 'adobe' : 'encrypted';
    if (protection.get(name) !== 'encrypted') protection.set(name, kind);
  }
  return protection;
}

function spreadOf(properties: string[]): Spread | null {
  for (const p of properties) {
    const bare = p.replace(/^rendition:/, '');
    if (bare === 'page-spread-left') return 'left';
    if (bare === 'page-spread-right') return 'right';
    if (bare === 'page-spread-center') return 'center';
  }
  return null;
}

function readSpine(
  doc: Document,
  manifest: ManifestItem[],
  files: BookFiles,
  fixedBook: boolean,
): { chapters: Chapter[]; direction: 'ltr' | 'rtl'; tocId: string | null } {
  const spine = firstElement(doc, 'spine');
  const byId = new Map(manifest.map((item) => [item.id, item]));
  const chapters: Chapter[] = [];
  const usable = (item: ManifestItem) => item.present && CHAPTER_TYPES.has(item.type);
  for (const ref of spine ? childElements(spine, 'itemref') : []) {
    let item = byId.get(ref.getAttribute('idref') ?? '');
    const seen = new Set<string>();
    while (item && !usable(item) && item.fallback && !seen.has(item.id)) {
      seen.add(item.id);
      item = byId.get(item.fallback);
    }
    if (!item || !usable(item)) continue;
    const properties = words(ref.getAttribute('properties'));
    const fixed = properties.includes('rendition:layout-pre-paginated')
      ? true
      : properties.includes('rendition:layout-reflowable')
        ? false
        : fixedBook || item.properties.includes('rendition:layout-pre-paginated');
    chapters.push({
      path: item.path,
      type: item.type,
      linear: ref.getAttribute('linear') !== 'no',
      fixed,
      spread: spreadOf(properties),
      size: files.info(item.path)?.size ?? 0,
    });
  }
  if (!chapters.length) {
    for (const item of manifest) {
      if (!item.present || !DOCUMENT_TYPES.has(item.type) || item.properties.includes('nav')) continue;
      chapters.push({
        path: item.path,
        type: item.type,
        linear: true,
        fixed: fixedBook,
        spread: null,
        size: files.info(item.path)?.size ?? 0,
      });
    }
  }
  const direction = spine?.getAttribute('page-progression-direction') === 'rtl' ? 'rtl' : 'ltr';
  return { chapters, direction, tocId: spine?.getAttribute('toc') ?? null };
}

function navEntries(list: Element, navPath: string): TocEntry[] {
  const entries: TocEntry[] = [];
  for (const li of childElements(list, 'li')) {
    const link = [...li.children].find((c) => c.localName === 'a' || c.localName === 'span') ?? null;
    const href = link?.localName === 'a' ? link.getAttribute('href') : null;
    const resolved = href ? resolveHref(navPath, href) : null;
    const sub = childElements(li, 'ol')[0] ?? childElements(li, 'ul')[0];
    entries.push({
      label: textOf(link) || '…',
      target: resolved ? resolved.path + (resolved.fragment ? '#' + resolved.fragment : '') : '',
      children: sub ? navEntries(sub, navPath) : [],
    });
  }
  return entries;
}

function ncxEntries(parent: Element, ncxPath: string): TocEntry[] {
  return childElements(parent, 'navPoint').map((point) => {
    const label = textOf(firstElement(childElements(point, 'navLabel')[0] ?? point, 'text'));
    const src = childElements(point, 'content')[0]?.getAttribute('src');
    const resolved = src ? resolveHref(ncxPath, src) : null;
    return {
      label: label || '…',
      target: resolved ? resolved.path + (resolved.fragment ? '#' + resolved.fragment : '') : '',
      children: ncxEntries(point, ncxPath),
    };
  });
}

async function readToc(files: BookFiles, manifest: ManifestItem[], tocId: string | null): Promise<TocEntry[]> {
  const nav = manifest.find((item) => item.present && item.properties.includes('nav'));
  if (nav) {
    const doc = await readXml(files, nav.path, markupKind(nav.type));
    const navs = elements(doc, 'nav');
    const toc =
      navs.find((n) => words(attr(n, 'type')).includes('toc') || n.getAttribute('role') === 'doc-toc') ?? navs[0];
    const list = toc ? (childElements(toc, 'ol')[0] ?? childElements(toc, 'ul')[0]) : undefined;
    if (list) return navEntries(list, nav.path);
  }
  const ncx =
    manifest.find((item) => item.present && item.id === tocId) ??
    manifest.find((item) => item.present && item.type === 'application/x-dtbncx+xml');
  if (!ncx) return [];
  const doc = await readXml(files, ncx.path);
  const navMap = firstElement(doc, 'navMap');
  return navMap ? ncxEntries(navMap, ncx.path) : [];
}

function findCover(doc: Document, manifest: ManifestItem[], packagePath: string, spine: Chapter[]): string | null {
  const present = manifest.filter((item) => item.present);
  const images = present.filter((item) => isImageType(item.type));
  const byProperty = present.find((item) => item.properties.includes('cover-image'));
  if (byProperty) return byProperty.path;

  const named = metaValue(doc, 'cover');
  if (named) {
    const byId = present.find((item) => item.id === named);
    const resolved = resolveHref(packagePath, named);
    const byPath = resolved ? present.find((item) => item.path.toLowerCase() === resolved.path.toLowerCase()) : undefined;
    if (byId ?? byPath) return (byId ?? byPath)!.path;
  }

  const guide = firstElement(doc, 'guide');
  for (const ref of guide ? childElements(guide, 'reference') : []) {
    if (!/cover/i.test(ref.getAttribute('type') ?? '')) continue;
    const resolved = resolveHref(packagePath, ref.getAttribute('href') ?? '');
    const item = resolved && present.find((i) => i.path.toLowerCase() === resolved.path.toLowerCase());
    if (item) return item.path;
  }
  const coverish = (item: ManifestItem) => /cover/i.test(item.id) || /cover/i.test(item.path);
  const document = present.find((item) => DOCUMENT_TYPES.has(item.type) && coverish(item));
  if (document) return document.path;
  const image = images.find(coverish);
  if (image) return image.path;
  const first = spine[0];
  return first && isImageType(first.type) ? first.path : null;
}

export async function readPackage(files: BookFiles): Promise<BookPackage> {
  const packagePath = await findPackagePath(files);
  const doc = await readXml(files, packagePath);
  if (!firstElement(doc, 'manifest')) throw new BookError('not-epub', 'no manifest in the package document');
  const manifest = readManifest(doc, files, packagePath);
  const fixed = await isFixed(doc, files);
  const protection = await readProtection(files);
  const { chapters, direction, tocId } = readSpine(doc, manifest, files, fixed);
  if (!chapters.length) throw new BookError('broken', 'no chapters');
  if (chapters.some((c) => protection.get(c.path) === 'encrypted')) {
    throw new BookError('drm', 'encrypted chapters');
  }
  let toc: TocEntry[] = [];
  try {
    toc = await readToc(files, manifest, tocId);
  } catch {
    // A damaged table of contents leaves the book readable chapter by chapter.
  }
  return {
    packagePath,
    version: doc.documentElement.getAttribute('version')?.trim() || '2.0',
    identifier: readIdentifier(doc),
    title: readTitle(doc),
    creators: elements(doc, 'creator').map(textOf).filter(Boolean),
    language: textOf(firstElement(doc, 'language')),
    direction,
    fixed,
    manifest,
    spine: chapters,
    toc,
    cover: findCover(doc, manifest, packagePath, chapters),
    protection,
  };
}
