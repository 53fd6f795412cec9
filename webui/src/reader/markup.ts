// Parsing the markup of a book, which is often not quite XML: a failed parse is retried with
// the DOCTYPE removed, named HTML entities turned into characters and stray "&" escaped, and
// finally parsed as HTML.

export type MarkupKind = 'xml' | 'xhtml' | 'svg' | 'html';

const PARSER_TYPE: Record<Exclude<MarkupKind, 'html'>, DOMParserSupportedType> = {
  xml: 'application/xml',
  xhtml: 'application/xhtml+xml',
  svg: 'image/svg+xml',
};

const XML_REFERENCE = /^&(?:amp|lt|gt|quot|apos|#[0-9]+|#x[0-9a-f]+);/i;

function failed(doc: Document): boolean {
  return doc.getElementsByTagNameNS('*', 'parsererror').length > 0 || !doc.documentElement;
}

let entityScratch: HTMLTextAreaElement | null = null;
const entityCache = new Map<string, string | null>();

/** The characters of an HTML named reference ("&eacute;"), or null when HTML has none. */
function htmlEntity(reference: string): string | null {
  const known = entityCache.get(reference);
  if (known !== undefined) return known;
  // An inert document of our own: setting innerHTML there runs nothing.
  entityScratch ??= document.implementation.createHTMLDocument('').createElement('textarea');
  entityScratch.innerHTML = reference;
  const value = entityScratch.value;
  const result = value === reference ? null : value;
  entityCache.set(reference, result);
  return result;
}

/** The repair pass: no DOCTYPE, HTML entities as character references, lone "&" escaped. */
export function repairXml(text: string): string {
  const noDoctype = text.replace(/<!DOCTYPE(?:[^[>]|\[[^\]]*\])*>/gi, '');
  return noDoctype.replace(/&(?:([a-z][a-z0-9]*);)?/gi, (match, name: string | undefined, offset: number) => {
    if (XML_REFERENCE.test(noDoctype.slice(offset, offset + 12))) return match;
    if (name) {
      const chars = htmlEntity(match);
      // As numeric references, so that "&LT;" cannot become markup.
      if (chars !== null) return [...chars].map((c) => `&#${c.codePointAt(0)};`).join('');
    }
    return '&amp;' + (name ? `${name};` : '');
  });
}

export function parseMarkup(text: string, kind: MarkupKind): Document {
  const parser = new DOMParser();
  if (kind === 'html') return parser.parseFromString(text, 'text/html');
  const type = PARSER_TYPE[kind];
  const first = parser.parseFromString(text, type);
  if (!failed(first)) return first;
  const second = parser.parseFromString(repairXml(text), type);
  if (!failed(second)) return second;
  return parser.parseFromString(text, 'text/html');
}

/** Elements by local name whatever their namespace or prefix ("dc:title" parsed as HTML too). */
export function elements(root: Document | Element, name: string): Element[] {
  const wanted = name.toLowerCase();
  const found: Element[] = [];
  for (const el of root.getElementsByTagName('*')) {
    const local = el.localName.toLowerCase();
    if (local === wanted || local.endsWith(':' + wanted)) found.push(el);
  }
  return found;
}

export function firstElement(root: Document | Element, name: string): Element | null {
  return elements(root, name)[0] ?? null;
}

export function childElements(parent: Element, name: string): Element[] {
  const wanted = name.toLowerCase();
  return [...parent.children].filter((el) => {
    const local = el.localName.toLowerCase();
    return local === wanted || local.endsWith(':' + wanted);
  });
}

/** An attribute by local name whatever its prefix ("opf:role", "epub:type"). */
export function attr(el: Element, name: string): string | null {
  const direct = el.getAttribute(name);
  if (direct !== null) return direct;
  for (const a of el.attributes) {
    if (a.localName === name || a.name.endsWith(':' + name)) return a.value;
  }
  return null;
}

export function textOf(el: Element | null): string {
  return (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
}
