// HTML in and out of note documents. In: outside HTML is parsed by a small DOM, stripped of
// everything active, and read by the note schema's own parse rules (which keep only its kinds,
// safe links and our own image addresses). Out: the schema's own HTML forms.
import type { DocJson } from '@fernquill/document';
import { DOMParser as DocumentParser, DOMSerializer, Node as ProseMirrorNode } from 'prosemirror-model';
import { parseHTML } from 'linkedom';
import { documentSchema } from '../documents.js';

/** linkedom's DOM, typed as the browser's. */
export type HtmlDocument = Document;
export type HtmlElement = Element;

const ACTIVE = 'script, style, iframe, frame, frameset, object, embed, applet, noscript, template, link, meta, base, form, input:not([type="checkbox"]), button, select, textarea, svg, math';

export function parseHtmlDocument(html: string): HtmlDocument {
  return parseHTML(html.includes('<html') ? html : `<!doctype html><html><head></head><body>${html}</body></html>`).document;
}

/** Removes elements that run or load anything, event handlers and script addresses. */
export function sanitise(root: HtmlElement | HtmlDocument): void {
  for (const el of [...root.querySelectorAll(ACTIVE)]) el.remove();
  for (const el of [...root.querySelectorAll('*')]) {
    for (const { name, value } of [...el.attributes]) {
      const n = name.toLowerCase();
      if (n.startsWith('on') || n === 'srcdoc' || n === 'formaction') el.removeAttribute(name);
      else if ((n === 'href' || n === 'src' || n === 'xlink:href' || n === 'action') && /^\s*(javascript|vbscript|data:text)/i.test(value.replace(/[\u0000-\u001f]/g, '')))
        el.removeAttribute(name);
    }
  }
}

/** A paragraph holding only an image or a file card is that block itself, not an empty line beside it. */
export function unwrapMediaParagraphs(document: HtmlDocument): void {
  for (const p of [...document.querySelectorAll('p')]) {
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
  const { document } = parseHTML('<!doctype html><html><head></head><body></body></html>');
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
