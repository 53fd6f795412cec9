// The sanitiser of chapters: DOMPurify's allow-list, with the reader's rules as hooks. It runs
// on a document of our own before any of the book's content reaches a frame; the frame then
// shows it without scripts, so a rule missed here still cannot run anything.
import createDOMPurify, { type Config } from 'dompurify';

/** Removed together with everything inside them. */
const REMOVED = ['script', 'noscript', 'base', 'meta', 'frame', 'frameset', 'iframe', 'embed', 'applet', 'portal', 'param', 'link'];

/** Attributes that would send the document or a click elsewhere. */
const FORBIDDEN_ATTRIBUTES = ['action', 'formaction', 'formtarget', 'target', 'ping', 'download', 'srcdoc'];

/** Attributes an animation may not change: they hold addresses. */
const ADDRESS_ATTRIBUTES = new Set(['href', 'xlink:href', 'src', 'poster', 'data', 'action', 'formaction', 'srcset', 'background']);
const ANIMATIONS = new Set(['animate', 'set', 'animatemotion', 'animatetransform', 'animatecolor', 'discard']);

/** Script addresses, as a browser reads them: control characters and white space ignored. */
export function isScriptAddress(value: string): boolean {
  // eslint-disable-next-line no-control-regex
  const compact = value.replace(/[\u0000-\u0020\u007f-\u009f]/g, '').toLowerCase();
  return compact.startsWith('javascript:') || compact.startsWith('vbscript:') || compact.startsWith('livescript:');
}

const CONFIG: Config = {
  WHOLE_DOCUMENT: true,
  IN_PLACE: true,
  // Books link by id ("title", "contents"); nothing in the frame runs script that ids could fool.
  SANITIZE_DOM: false,
  ADD_TAGS: ['use'],
  FORBID_TAGS: REMOVED,
  ADD_FORBID_CONTENTS: REMOVED,
  FORBID_ATTR: FORBIDDEN_ATTRIBUTES,
  ADD_ATTR: ['xml:lang'],
};

let instance: ReturnType<typeof createDOMPurify> | null = null;

function purifier(): ReturnType<typeof createDOMPurify> {
  if (instance) return instance;
  const purify = createDOMPurify(window);
  purify.addHook('uponSanitizeElement', (node, data) => {
    if (!(node instanceof Element)) return;
    if (ANIMATIONS.has(data.tagName)) {
      const target = (node.getAttribute('attributeName') ?? node.getAttribute('attributename') ?? '').toLowerCase();
      if (data.tagName === 'set' || data.tagName === 'animate' || ADDRESS_ATTRIBUTES.has(target) || target === '') {
        node.remove();
      }
    }
  });
  purify.addHook('uponSanitizeAttribute', (_node, data) => {
    if (data.attrName.startsWith('on') || isScriptAddress(data.attrValue)) data.keepAttr = false;
    // Our own marks are set after sanitising; a book may not pre-set them.
    if (data.attrName.startsWith('data-fq-')) data.keepAttr = false;
  });
  instance = purify;
  return purify;
}

/** Sanitises a whole HTML document of our own in place. */
export function sanitizeDocument(doc: Document): void {
  purifier().sanitize(doc.documentElement, CONFIG);
}
