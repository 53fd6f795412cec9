// Opening a book: its package read, its files served to chapters as object addresses that
// `destroy` revokes all together.
import type { BookFiles } from './archive';
import { prepareImage, prepareMarkup, type ChapterSources, type PreparedChapter } from './chapter';
import { prepareCss } from './css';
import { decodeText } from './decode';
import { BookError } from './errors';
import { deobfuscate, obfuscationKey } from './fonts';
import { parseMarkup } from './markup';
import { isImageType, markupKind, readPackage } from './package';
import { blobType, resolveHref } from './paths';
import { plainText } from './text';
import type { BookPackage, Chapter, TocEntry } from './types';

function dataUrl(bytes: Uint8Array, type: string): string {
  let binary = '';
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return `data:${type};base64,${btoa(binary)}`;
}

export interface Cover {
  bytes: Uint8Array;
  type: string;
}

export interface Book {
  version: string;
  title: string;
  creators: string[];
  language: string;
  direction: 'ltr' | 'rtl';
  fixed: boolean;
  spine: Chapter[];
  toc: TocEntry[];
  cover(): Promise<Cover | null>;
  chapter(index: number): Promise<PreparedChapter>;
  /** Plain text of a chapter, white space collapsed (what book search looks in). */
  text(index: number): Promise<string>;
  /** The spine index of a target ("path#fragment"), or -1. */
  indexOf(target: string): number;
  destroy(): void;
}

export async function openBook(files: BookFiles): Promise<Book> {
  let pkg: BookPackage;
  try {
    pkg = await readPackage(files);
  } catch (error) {
    files.close();
    throw error instanceof BookError ? error : new BookError('broken', String(error));
  }
  const types = new Map(pkg.manifest.map((item) => [item.path, item.type]));
  const urls = new Map<string, Promise<string | null>>();
  const sheets = new Map<string, Promise<string | null>>();
  const made = new Set<string>();
  let destroyed = false;
  const keys = new Map<string, Promise<Uint8Array | null>>();

  const bytesOf = async (name: string): Promise<Uint8Array | null> => {
    const protection = pkg.protection.get(name);
    if (protection === 'encrypted') return null;
    const bytes = await files.read(name);
    if (!protection) return bytes;
    let key = keys.get(protection);
    if (!key) keys.set(protection, (key = obfuscationKey(protection, pkg.identifier)));
    const resolved = await key;
    return resolved ? deobfuscate(bytes, protection, resolved) : bytes;
  };

  const objectUrl = (data: Uint8Array, type: string): string | null => {
    if (destroyed) return null;
    // The page's policy lets fonts load only from data: addresses (the frame inherits it).
    if (type.startsWith('font/')) return dataUrl(data, type);
    const url = URL.createObjectURL(new Blob([data as BlobPart], { type }));
    made.add(url);
    return url;
  };

  const sources: ChapterSources = {
    find: (path) => files.find(path),
    url(path) {
      const name = files.find(path);
      if (!name) return Promise.resolve(null);
      let url = urls.get(name);
      if (!url) {
        url = bytesOf(name)
          .then((bytes) => (bytes ? objectUrl(bytes, blobType(types.get(name) ?? '', name)) : null))
          .catch(() => null);
        urls.set(name, url);
      }
      return url;
    },
    async text(path) {
      const name = files.find(path);
      if (!name || pkg.protection.get(name) === 'encrypted') return null;
      try {
        return decodeText(await files.read(name));
      } catch {
        return null;
      }
    },
    stylesheet(path) {
      const name = files.find(path);
      if (!name) return Promise.resolve(null);
      let sheet = sheets.get(name);
      if (!sheet) {
        sheet = sources.text(name).then((text) => (text === null ? null : prepareCss(text, name, sources)));
        sheets.set(name, sheet);
      }
      return sheet;
    },
  };

  const chapterAt = (index: number): Chapter => {
    const chapter = pkg.spine[index];
    if (!chapter || destroyed) throw new BookError('broken', `no chapter ${index}`);
    return chapter;
  };

  const parseChapter = async (chapter: Chapter) => parseMarkup(decodeText(await files.read(chapter.path)), markupKind(chapter.type));

  return {
    version: pkg.version,
    title: pkg.title,
    creators: pkg.creators,
    language: pkg.language,
    direction: pkg.direction,
    fixed: pkg.fixed,
    spine: pkg.spine,
    toc: pkg.toc,

    async cover() {
      let path = pkg.cover;
      if (!path || destroyed) return null;
      const type = types.get(path) ?? '';
      if (!isImageType(type) || type === 'image/svg+xml') {
        // A cover page: the image it shows.
        const doc = parseMarkup(decodeText(await files.read(path)), markupKind(type));
        const img = doc.querySelector('img[src]');
        const svgImage = [...doc.getElementsByTagNameNS('http://www.w3.org/2000/svg', 'image')][0];
        const href = img?.getAttribute('src') ?? svgImage?.getAttribute('href') ?? svgImage?.getAttribute('xlink:href');
        const resolved = href ? resolveHref(path, href) : null;
        const name = resolved ? files.find(resolved.path) : null;
        if (!name) return type === 'image/svg+xml' ? { bytes: await files.read(path), type } : null;
        path = name;
      }
      const bytes = await bytesOf(path);
      return bytes ? { bytes, type: blobType(types.get(path) ?? '', path) } : null;
    },

    async chapter(index) {
      const chapter = chapterAt(index);
      if (isImageType(chapter.type) && chapter.type !== 'image/svg+xml') {
        return prepareImage(await sources.url(chapter.path));
      }
      const text = decodeText(await files.read(chapter.path));
      return prepareMarkup(text, chapter, sources);
    },

    async text(index) {
      const chapter = chapterAt(index);
      if (isImageType(chapter.type) && chapter.type !== 'image/svg+xml') return '';
      const doc = await parseChapter(chapter);
      return plainText(doc.body ?? doc.documentElement);
    },

    indexOf(target) {
      const path = target.split('#')[0] ?? '';
      const name = files.find(path) ?? path;
      return pkg.spine.findIndex((c) => c.path === name);
    },

    destroy() {
      if (destroyed) return;
      destroyed = true;
      for (const url of made) URL.revokeObjectURL(url);
      made.clear();
      urls.clear();
      sheets.clear();
      files.close();
    },
  };
}
