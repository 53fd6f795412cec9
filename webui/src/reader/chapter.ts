// A chapter made ready for its frame: parsed (with repair), sanitised, its references to the
// book's files turned into object addresses, its links marked for the reader, and a content
// security policy in front that lets it load nothing but those addresses.
import { bookUrl, EMPTY_URL, isVertical, prepareCss, rewriteUrls, type CssSources } from './css';
import { parseMarkup, type MarkupKind } from './markup';
import { hasScheme, resolveHref } from './paths';
import { sanitizeDocument } from './sanitize';
import type { Chapter } from './types';

export const CHAPTER_POLICY =
  "default-src 'none'; script-src 'none'; img-src blob: data:; media-src blob: data:; font-src blob: data:; style-src blob: 'unsafe-inline'";

/** Schemes an external link may open in the system browser. */
const OPENABLE = /^(https?|mailto):/i;

export interface PreparedChapter {
  html: string;
  /** Page size of a fixed-layout chapter, when it states one. */
  size: { width: number; height: number } | null;
  /** Written vertically or an SVG page: shown as a scroll, never in columns. */
  scrolls: boolean;
}

export interface ChapterSources extends CssSources {
  /** The stored name of a path inside the book, or null when the book lacks it. */
  find(path: string): string | null;
  /** A stylesheet of the book, prepared (imports inlined, url() rewritten). */
  stylesheet(path: string): Promise<string | null>;
}

const SVG_NS = 'http://www.w3.org/2000/svg';
const XLINK_NS = 'http://www.w3.org/1999/xlink';

function viewportSize(doc: Document): { width: number; height: number } | null {
  for (const meta of doc.getElementsByTagName('meta')) {
    if ((meta.getAttribute('name') ?? '').toLowerCase() !== 'viewport') continue;
    const content = meta.getAttribute('content') ?? '';
    const width = /width\s*=\s*([\d.]+)/i.exec(content);
    const height = /height\s*=\s*([\d.]+)/i.exec(content);
    if (width && height && Number(width[1]) > 0 && Number(height[1]) > 0) {
      return { width: Number(width[1]), height: Number(height[1]) };
    }
  }
  return null;
}

function viewBoxSize(svg: Element | null | undefined): { width: number; height: number } | null {
  if (!svg || svg.namespaceURI !== SVG_NS || svg.localName !== 'svg') return null;
  const box = (svg.getAttribute('viewBox') ?? '').trim().split(/[\s,]+/).map(Number);
  if (box.length !== 4 || !(box[2]! > 0) || !(box[3]! > 0)) return null;
  return { width: box[2]!, height: box[3]! };
}

function rootSvg(doc: Document): Element | null {
  if (doc.documentElement?.localName === 'svg') return doc.documentElement;
  const body = doc.body ?? doc.getElementsByTagName('body')[0];
  const only = body ? [...body.children] : [];
  if (only.length === 1 && only[0]!.localName === 'svg') return only[0]!;
  if (only.length === 1 && only[0]!.children.length === 1 && only[0]!.children[0]!.localName === 'svg') {
    return only[0]!.children[0]!;
  }
  return null;
}

/** The book's markup moved into an HTML document of our own (where the sanitiser runs). */
function toHtmlDocument(source: Document): Document {
  if (source.contentType === 'text/html') return source;
  const out = document.implementation.createHTMLDocument('');
  const root = source.documentElement;
  if (!root) return out;
  // An HTML document holds neither CDATA sections nor processing instructions.
  const walker = source.createTreeWalker(root, 0x8 | 0x40);
  const odd: Node[] = [];
  while (walker.nextNode()) odd.push(walker.currentNode);
  for (const node of odd) {
    if (node.nodeType === 4) node.parentNode?.replaceChild(source.createTextNode(node.nodeValue ?? ''), node);
    else node.parentNode?.removeChild(node);
  }
  if (root.localName === 'html') {
    const imported = out.importNode(root, true);
    out.replaceChild(imported, out.documentElement);
    const lang = root.getAttributeNS('http://www.w3.org/XML/1998/namespace', 'lang');
    if (lang && !imported.getAttribute('lang')) imported.setAttribute('lang', lang);
    if (!out.body) out.documentElement.appendChild(out.createElement('body'));
  } else {
    out.body.appendChild(out.importNode(root, true));
  }
  return out;
}

function imagePage(url: string | null): string {
  const img = url ? `<img src="${url}" alt="" />` : '';
  return (
    '<!DOCTYPE html><html><head>' +
    `<meta http-equiv="Content-Security-Policy" content="${CHAPTER_POLICY}">` +
    '<style>html,body{margin:0;height:100%}body{display:flex;align-items:center;justify-content:center}' +
    'img{max-width:100%;max-height:100vh;object-fit:contain}</style>' +
    `</head><body>${img}</body></html>`
  );
}

interface Sheet {
  path: string;
}

/** Replaces the book's stylesheet links by placeholders that survive the sanitiser. */
function takeStylesheets(doc: Document, from: string, sources: ChapterSources, nonce: string): Sheet[] {
  const sheets: Sheet[] = [];
  const links = [...doc.getElementsByTagName('link')];
  for (const link of links) {
    const rel = (link.getAttribute('rel') ?? '').toLowerCase().split(/\s+/);
    const href = link.getAttribute('href') ?? '';
    const resolved = rel.includes('stylesheet') && !rel.includes('alternate') ? resolveHref(from, href) : null;
    const name = resolved ? sources.find(resolved.path) : null;
    if (!name) {
      link.remove();
      continue;
    }
    const placeholder = doc.createElement('style');
    placeholder.textContent = `@fq-sheet-${nonce}-${sheets.length};`;
    const media = link.getAttribute('media');
    if (media) placeholder.setAttribute('media', media);
    link.replaceWith(placeholder);
    sheets.push({ path: name });
  }
  return sheets;
}

function markLink(el: Element, from: string, sources: ChapterSources): void {
  const hrefAttr = el.hasAttribute('href') ? 'href' : el.hasAttributeNS(XLINK_NS, 'href') ? 'xlink:href' : null;
  if (!hrefAttr) return;
  const href = (el.getAttribute(hrefAttr) ?? '').trim();
  if (hasScheme(href) || href.startsWith('//')) {
    el.setAttribute('data-fq-link', 'external');
    if (OPENABLE.test(href)) {
      el.setAttribute('data-fq-href', href);
    } else {
      el.removeAttribute(hrefAttr);
    }
    return;
  }
  const resolved = resolveHref(from, href);
  const name = resolved ? sources.find(resolved.path) : null;
  if (!resolved || !name) {
    el.removeAttribute(hrefAttr);
    return;
  }
  el.setAttribute('data-fq-link', 'internal');
  el.setAttribute('data-fq-target', name + (resolved.fragment ? '#' + resolved.fragment : ''));
  el.setAttribute(hrefAttr, name === from && resolved.fragment ? '#' + resolved.fragment : '#');
}

function srcsetUrls(value: string): { url: string; descriptor: string }[] {
  return value
    .split(/,(?=\s*\S)/)
    .map((candidate) => candidate.trim())
    .filter(Boolean)
    .map((candidate) => {
      const [url = '', ...rest] = candidate.split(/\s+/);
      return { url, descriptor: rest.join(' ') };
    });
}

const REFERENCES = new Set(['src', 'href', 'xlink:href', 'poster', 'background', 'data', 'srcset']);

/** Every reference left after sanitising: to an object address, a fragment, or gone. */
async function rewriteReferences(doc: Document, from: string, sources: ChapterSources): Promise<void> {
  const jobs: Promise<void>[] = [];
  const resource = (el: Element, name: string, keepFragment = false) => {
    const value = el.getAttribute(name);
    if (value === null) return;
    jobs.push(
      bookUrl(from, value, sources).then((url) => {
        if (url === EMPTY_URL || (url.startsWith('#') && !keepFragment)) el.removeAttribute(name);
        else el.setAttribute(name, url);
      }),
    );
  };
  for (const el of [...doc.getElementsByTagName('*')]) {
    const tag = el.localName;
    const svg = el.namespaceURI === SVG_NS;
    if (tag === 'a' || tag === 'area') {
      markLink(el, from, sources);
    } else if (svg && (tag === 'image' || tag === 'feImage' || tag === 'use')) {
      for (const name of ['href', 'xlink:href']) resource(el, name, true);
    } else {
      for (const name of ['href', 'xlink:href']) {
        const value = el.getAttribute(name);
        // Inside SVG an href names a gradient, pattern or path of the same document.
        if (value !== null && !(svg && value.trim().startsWith('#'))) el.removeAttribute(name);
      }
    }
    for (const name of ['src', 'poster', 'background', 'data']) resource(el, name);
    const srcset = el.getAttribute('srcset');
    if (srcset !== null) {
      jobs.push(
        Promise.all(
          srcsetUrls(srcset).map(async ({ url, descriptor }) => {
            const address = await bookUrl(from, url, sources);
            return address === EMPTY_URL || address.startsWith('#') ? null : `${address} ${descriptor}`.trim();
          }),
        ).then((candidates) => {
          const kept = candidates.filter((c): c is string => c !== null);
          if (kept.length) el.setAttribute('srcset', kept.join(', '));
          else el.removeAttribute('srcset');
        }),
      );
    }
    // style, and SVG's fill, filter, mask, clip-path and markers: all may hold url().
    for (const attribute of [...el.attributes]) {
      const name = attribute.name;
      if (REFERENCES.has(name) || !/url\(/i.test(attribute.value)) continue;
      jobs.push(rewriteUrls(attribute.value, from, sources).then((css) => el.setAttribute(name, css)));
    }
  }
  await Promise.all(jobs);
  // A <use> may show a fragment of this chapter or of a book file, nothing else.
  for (const use of [...doc.getElementsByTagNameNS(SVG_NS, 'use')]) {
    const href = use.getAttribute('href') ?? use.getAttribute('xlink:href') ?? '';
    if (!/^(blob:|#)/.test(href)) use.remove();
  }
}

async function styleSheets(
  doc: Document,
  from: string,
  sources: ChapterSources,
  sheets: Sheet[],
  nonce: string,
): Promise<string[]> {
  const texts: string[] = [];
  const marker = new RegExp(`^@fq-sheet-${nonce}-(\\d+);$`);
  const jobs = [...doc.getElementsByTagName('style')].map(async (style) => {
    const placeholder = marker.exec(style.textContent ?? '');
    if (placeholder) {
      // Inline, not linked: the page's policy (which the frame inherits) takes no blob: styles.
      const css = await sources.stylesheet(sheets[Number(placeholder[1])]!.path);
      if (css === null) return style.remove();
      style.textContent = inertStyleText(css);
      texts.push(css);
    } else {
      const css = await prepareCss(style.textContent ?? '', from, sources, new Set());
      style.textContent = inertStyleText(css);
      texts.push(css);
    }
  });
  await Promise.all(jobs);
  return texts;
}

/**
 * Style text is written out literally when the chapter is serialised, and inside SVG it is
 * parsed as markup again: a "<" there could open an element. As a CSS escape it stays "<" in
 * strings and cannot end the element.
 */
export function inertStyleText(css: string): string {
  return css.replace(/</g, '\\3c ');
}

function kindOf(type: string): MarkupKind {
  if (type === 'image/svg+xml') return 'svg';
  if (type === 'text/html') return 'html';
  return 'xhtml';
}

export function randomNonce(): string {
  return Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) => b.toString(16).padStart(2, '0')).join('');
}

/** Prepares the markup of a chapter (already decoded to text). */
export async function prepareMarkup(
  text: string,
  chapter: Pick<Chapter, 'path' | 'type' | 'fixed'>,
  sources: ChapterSources,
): Promise<PreparedChapter> {
  const kind = kindOf(chapter.type);
  const parsed = parseMarkup(text, kind);
  const size = chapter.fixed ? (viewportSize(parsed) ?? viewBoxSize(rootSvg(parsed))) : null;
  const nonce = randomNonce();
  const sheets = takeStylesheets(parsed, chapter.path, sources, nonce);
  const doc = toHtmlDocument(parsed);
  sanitizeDocument(doc);
  const [css] = await Promise.all([
    styleSheets(doc, chapter.path, sources, sheets, nonce),
    rewriteReferences(doc, chapter.path, sources),
  ]);
  const head = doc.head ?? doc.documentElement.insertBefore(doc.createElement('head'), doc.body);
  const policy = doc.createElement('meta');
  policy.setAttribute('http-equiv', 'Content-Security-Policy');
  policy.setAttribute('content', CHAPTER_POLICY);
  head.insertBefore(policy, head.firstChild);
  const rootStyles = [doc.documentElement.getAttribute('style') ?? '', doc.body?.getAttribute('style') ?? ''];
  return {
    html: '<!DOCTYPE html>' + doc.documentElement.outerHTML,
    size,
    scrolls: kind === 'svg' || isVertical([...css, ...rootStyles].join('\n')),
  };
}

/** A chapter that is an image: a page that shows it scaled to fit. */
export function prepareImage(url: string | null): PreparedChapter {
  return { html: imagePage(url), size: null, scrolls: false };
}
