// Cleaning of HTML pasted from word processors before the editor parses it: Word's list
// paragraphs become real nested lists, the wrappers of Google Docs and Apple's interchange
// line breaks go, and links lose the underline and colour that would otherwise become marks.
// The parse happens in an inert document: nothing in it runs or loads.

const WORD = /mso-list|urn:schemas-microsoft-com:office/i;
const GOOGLE_DOCS = /docs-internal-guid/;
const APPLE = /Apple-interchange-newline/;

const MSO_LIST = /mso-list\s*:\s*(l\d+)\s+level(\d+)/i;
const MARKER_STYLE = /mso-list\s*:\s*ignore/i;
const ORDERED_MARKER = /^\(?(?:\d+|[a-zа-яё]|[ivxlcdm]+)[.)]$/iu;

export type ParseHtml = (html: string) => Document;

const parseWithBrowser: ParseHtml = (html) => new DOMParser().parseFromString(html, 'text/html');

export function needsCleaning(html: string): boolean {
  return WORD.test(html) || GOOGLE_DOCS.test(html) || APPLE.test(html);
}

/** The pasted HTML, cleaned; returned as it came when nothing needs doing. */
export function cleanPastedHtml(html: string, parse: ParseHtml = parseWithBrowser): string {
  const doc = parse(html);
  let changed = false;
  if (WORD.test(html)) changed = convertWordLists(doc) || changed;
  if (GOOGLE_DOCS.test(html)) changed = unwrapGoogleDocs(doc) || changed;
  if (APPLE.test(html)) changed = removeInterchangeBreaks(doc) || changed;
  changed = plainLinks(doc) || changed;
  return changed ? doc.body.innerHTML : html;
}

// --- Word -----------------------------------------------------------------------------------

function removeComments(root: Node): void {
  const doc = root.ownerDocument ?? (root as Document);
  const walker = doc.createTreeWalker(root, 128 /* NodeFilter.SHOW_COMMENT */);
  const comments: Node[] = [];
  while (walker.nextNode()) comments.push(walker.currentNode);
  for (const c of comments) c.parentNode?.removeChild(c);
}

function isBlank(node: Node): boolean {
  return node.nodeType === 3 /* text */ && !/\S/.test(node.textContent ?? '') && !/\u00a0/.test(node.textContent ?? '');
}

interface ListParagraph {
  element: Element;
  listId: string;
  level: number;
  ordered: boolean;
}

/** The list paragraph's place and marker; its marker elements are removed on the way. */
function readListParagraph(element: Element): ListParagraph | null {
  const m = MSO_LIST.exec(element.getAttribute('style') ?? '');
  if (!m) return null;
  const markers = [...element.querySelectorAll('[style]')].filter((el) => MARKER_STYLE.test(el.getAttribute('style') ?? ''));
  const marker = markers
    .filter((el) => !markers.some((other) => other !== el && other.contains(el)))
    .map((el) => el.textContent ?? '')
    .join('')
    .replace(/[\s\u00a0]/g, '');
  for (const el of markers) el.remove();
  return { element, listId: m[1]!.toLowerCase(), level: Number(m[2]), ordered: ORDERED_MARKER.test(marker) };
}

/** Leading white space and empty leading elements (that hold no image) go. */
function trimStart(container: Element): void {
  for (;;) {
    const first = container.firstChild;
    if (!first) return;
    if (first.nodeType === 3) {
      const text = (first.textContent ?? '').replace(/^[\s\u00a0]+/, '');
      if (text === '') {
        first.remove();
        continue;
      }
      first.textContent = text;
      return;
    }
    if (first.nodeType !== 1) {
      first.remove();
      continue;
    }
    const el = first as Element;
    if (el.tagName === 'IMG' || el.querySelector('img')) return;
    if ((el.textContent ?? '').replace(/[\s\u00a0]/g, '') === '') {
      el.remove();
      continue;
    }
    trimStart(el);
    return;
  }
}

interface OpenList {
  list: Element;
  level: number;
  listId: string;
  ordered: boolean;
  lastItem: Element | null;
}

function convertRun(doc: Document, run: ListParagraph[]): void {
  const first = run[0]!.element;
  const holder = doc.createDocumentFragment();
  const stack: OpenList[] = [];
  const open = (item: ListParagraph): OpenList => ({
    list: doc.createElement(item.ordered ? 'ol' : 'ul'),
    level: item.level,
    listId: item.listId,
    ordered: item.ordered,
    lastItem: null,
  });
  for (const item of run) {
    while (stack.length > 1 && stack.at(-1)!.level > item.level) stack.pop();
    let top = stack.at(-1);
    if (!top) {
      top = open(item);
      holder.append(top.list);
      stack.push(top);
    } else if (item.level > top.level && top.lastItem) {
      const nested = open(item);
      top.lastItem.append(nested.list);
      stack.push(nested);
      top = nested;
    } else if (stack.length === 1 && (item.listId !== top.listId || item.ordered !== top.ordered)) {
      // At the top level another list or another kind of marker starts a new list.
      top = open(item);
      holder.append(top.list);
      stack.splice(0, stack.length, top);
    } else if (stack.length > 1 && item.ordered !== top.ordered) {
      // Deeper down another kind of marker starts a sibling list in the same item.
      const sibling = open(item);
      top.list.after(sibling.list);
      stack[stack.length - 1] = sibling;
      top = sibling;
    }
    const li = doc.createElement('li');
    const p = doc.createElement('p');
    p.append(...item.element.childNodes);
    trimStart(p);
    li.append(p);
    top.list.append(li);
    top.lastItem = li;
  }
  first.replaceWith(holder);
  for (const item of run.slice(1)) item.element.remove();
}

function convertWordLists(doc: Document): boolean {
  removeComments(doc);
  const candidates = [...doc.body.querySelectorAll('[style*="mso-list" i]')].filter(
    (el) => !MARKER_STYLE.test(el.getAttribute('style') ?? ''),
  );
  if (candidates.length === 0) return true;
  const runs: ListParagraph[][] = [];
  let previous: Element | null = null;
  for (const element of candidates) {
    const item = readListParagraph(element);
    if (!item) continue;
    let before = element.previousSibling;
    while (before && isBlank(before)) before = before.previousSibling;
    if (previous && before === previous) runs.at(-1)!.push(item);
    else runs.push([item]);
    previous = element;
  }
  for (const run of runs) convertRun(doc, run);
  return true;
}

// --- Google Docs, Apple ---------------------------------------------------------------------

function dropTrailingBreaks(element: Element): void {
  for (;;) {
    const last = element.lastChild;
    if (!last) return;
    if (isBlank(last) || (last.nodeType === 1 && (last as Element).tagName === 'BR')) last.remove();
    else return;
  }
}

function unwrapGoogleDocs(doc: Document): boolean {
  const wrapper = doc.body.querySelector('b[id^="docs-internal-guid"]');
  if (wrapper) {
    dropTrailingBreaks(wrapper);
    wrapper.replaceWith(...wrapper.childNodes);
  }
  dropTrailingBreaks(doc.body);
  return true;
}

function removeInterchangeBreaks(doc: Document): boolean {
  for (const br of doc.body.querySelectorAll('br.Apple-interchange-newline')) br.remove();
  return true;
}

// --- links ----------------------------------------------------------------------------------

function withoutLinkDecoration(style: string): string {
  return style
    .split(';')
    .filter((rule) => {
      const [name, value = ''] = rule.split(':').map((s) => s.trim().toLowerCase());
      if (name === 'color') return false;
      if (name === 'text-decoration' || name === 'text-decoration-line') return !/underline/.test(value);
      return rule.trim() !== '';
    })
    .join(';');
}

function plainLinks(doc: Document): boolean {
  let changed = false;
  for (const link of doc.body.querySelectorAll('a')) {
    for (const el of [link, ...link.querySelectorAll('[style]')]) {
      const style = el.getAttribute('style');
      if (style === null) continue;
      const clean = withoutLinkDecoration(style);
      if (clean !== style) {
        changed = true;
        if (clean) el.setAttribute('style', clean);
        else el.removeAttribute('style');
      }
    }
    for (const el of link.querySelectorAll('font[color]')) {
      el.removeAttribute('color');
      changed = true;
    }
    for (const u of link.querySelectorAll('u')) {
      u.replaceWith(...u.childNodes);
      changed = true;
    }
  }
  return changed;
}
