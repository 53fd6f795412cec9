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
