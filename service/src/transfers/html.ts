// HTML in and out of note documents. In: outside HTML is parsed by a small DOM, stripped of
// everything active, and read by the note schema's own parse rules (which keep only its kinds,
// safe links and our own image addresses). Out: the schema's own HTML forms.
import type { DocJson } from '@fernquill/document';
import { DOMParser as DocumentParser, DOMSerializer, Node as ProseMirrorNode } from 'prosemirror-model';
import { DOMParser as HtmlParser } from 'linkedom';
import { documentSchema } from '../documents.js';

/** linkedom's DOM, typed as the browser's. */
export type HtmlDocument = Document;
export type HtmlElement = Element;

const ACTIVE = new Set([
  'SCRIPT', 'STYLE', 'IFRAME', 'FRAME', 'FRAMESET', 'OBJECT', 'EMBED', 'APPLET', 'NOSCRIPT', 'TEMPLATE', 'LINK', 'META',
  'BASE', 'FORM', 'BUTTON', 'SELECT', 'TEXTAREA', 'SVG', 'MATH',
]);
const ADDRESS_ATTRIBUTES = new Set(['href', 'src', 'xlink:href', 'action']);

// A bare parser: a whole window per document would cost twice as much for every note.
const htmlParser = new HtmlParser();

/**
 * The schema's parse rules ask every element about each of their selectors, and this DOM
 * compiles a selector anew at every question: most of the time of reading a note. Selectors of
 * the simple forms the rules use (tag, tag[attr], tag[attr="value"], tag.class) are answered
 * directly; any other goes to the DOM's own matching.
 */
function speedUpSimpleSelectors(): void {
  let owner: object | null = htmlParser.parseFromString('<p></p>', 'text/html').querySelector('p');
  while (owner && !Object.prototype.hasOwnProperty.call(owner, 'matches')) owner = Object.getPrototypeOf(owner) as object | null;
  if (!owner) return;
  const proto = owner as { matches(this: Element, selector: string): boolean };
  const original = proto.matches;
  const SIMPLE = /^([a-z][a-z0-9]*)(?:\[([a-z-]+)(?:="([^"]*)")?\]|\.([\w-]+))?$/i;
  const known = new Map<string, ((el: Element) => boolean) | null>();
  const compile = (selector: string): ((el: Element) => boolean) | null => {
    const m = SIMPLE.exec(selector);
    if (!m) return null;
    const tag = m[1]!.toLowerCase();
    const [, , attr, value, cls] = m;
    return (el) => {
      if (el.localName !== tag) return false;
      if (attr !== undefined) return value === undefined ? el.hasAttribute(attr) : el.getAttribute(attr) === value;
      if (cls !== undefined) return (el.getAttribute('class') ?? '').split(/\s+/).includes(cls);
      return true;
    };
  };
  proto.matches = function (this: Element, selector: string): boolean {
    let test = known.get(selector);
    if (test === undefined) known.set(selector, (test = compile(selector)));
    return test ? test(this) : original.call(this, selector);
  };
}
speedUpSimpleSelectors();

/**
 * The checklist rule looks for an item's own div with ":scope > div" on every item; this DOM
 * compiles that selector anew each time. A child's tag name answers it directly.
 */
function speedUpChildSelectors(): void {
  let owner: object | null = htmlParser.parseFromString('<p></p>', 'text/html').querySelector('p');
  while (owner && !Object.prototype.hasOwnProperty.call(owner, 'querySelector')) owner = Object.getPrototypeOf(owner) as object | null;
  if (!owner) return;
  const proto = owner as { querySelector(this: Element, selector: string): Element | null };
  const original = proto.querySelector;
  const CHILD = /^:scope\s*>\s*([a-z][a-z0-9]*)$/i;
  proto.querySelector = function (this: Element, selector: string): Element | null {
    const m = CHILD.exec(selector);
    if (!m) return original.call(this, selector);
    const tag = m[1]!.toLowerCase();
    for (const child of this.children) if (child.localName === tag) return child;
    return null;
  };
}
speedUpChildSelectors();

export function parseHtmlDocument(html: string): HtmlDocument {
  const page = html.includes('<html') ? html : `<!doctype html><html><head></head><body>${html}</body></html>`;
  return htmlParser.parseFromString(page, 'text/html') as unknown as HtmlDocument;
}

/** Removes elements that run or load anything, event handlers and script addresses. */
export function sanitise(root: HtmlElement | HtmlDocument): void {
  // One pass by tag name: cheaper than selectors, which this DOM compiles at every call.
  for (const el of [...root.getElementsByTagName('*')]) {
    const tag = el.tagName.toUpperCase();
    if (ACTIVE.has(tag) || (tag === 'INPUT' && el.getAttribute('type') !== 'checkbox')) {
      el.remove();
      continue;
    }
    for (const { name, value } of [...el.attributes]) {
      const n = name.toLowerCase();
      if (n.startsWith('on') || n === 'srcdoc' || n === 'formaction') el.removeAttribute(name);
      else if (ADDRESS_ATTRIBUTES.has(n) && /^\s*(javascript|vbscript|data:text)/i.test(value.replace(/[\u0000-\u001f]/g, '')))
        el.removeAttribute(name);
    }
  }
}

/** A paragraph holding only an image or a file card is that block itself, not an empty line beside it. */
export function unwrapMediaParagraphs(document: HtmlDocument): void {
  for (const p of [...document.getElementsByTagName('p')]) {
    const elements = [...p.children];
    const blankText = [...p.childNodes].every((n) => n.nodeType !== 3 || (n.textContent ?? '').trim() === '');
    if (elements.length > 0 && blankText && elements.every((e) => e.tagName === 'IMG' || e.hasAttribute('data-attachment') || e.tagName === 'BR'))
      p.replaceWith(...elements.filter((e) => e.tagName !== 'BR'));
  }
}

const parser = DocumentParser.fromSchema(documentSchema);

/** The document the schema reads from an element (already sanitised). */
export function docFromElement(el: HtmlElement): DocJson {
  const node = parser.parse(el);
  return node.toJSON() as DocJson;
}

/** Outside HTML to a note document, with an optional step over the DOM before parsing. */
export function docFromHtml(html: string, prepare?: (doc: HtmlDocument) => void): { doc: DocJson; title: string | null } {
  const document = parseHtmlDocument(html);
  sanitise(document);
  const title = document.querySelector('title')?.textContent?.trim() || document.querySelector('h1, h2, h3')?.textContent?.trim() || null;
  prepare?.(document);
  const body = document.body ?? document.documentElement;
  return { doc: docFromElement(body), title };
}

const serializer = DOMSerializer.fromSchema(documentSchema);

/** The note's body in the schema's HTML forms, with a step over the DOM before it becomes text. */
export function htmlFromDoc(json: DocJson, finish?: (body: HtmlElement, document: HtmlDocument) => void): string {
  const document = parseHtmlDocument('');
  const node = ProseMirrorNode.fromJSON(documentSchema, json);
  const fragment = serializer.serializeFragment(node.content, { document });
  const body = document.body;
  body.appendChild(fragment);
  finish?.(body, document);
  return body.innerHTML;
}

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);
}

/** An empty document, which the schema spells as one empty paragraph. */
export const EMPTY_DOC: DocJson = { type: 'doc', content: [{ type: 'paragraph' }] };
