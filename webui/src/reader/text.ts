// The plain text of a chapter as the reader searches it. The same walk runs over the shown
// frame, so that "the n-th occurrence" means the same place in both.

const SKIPPED = new Set(['script', 'style', 'noscript', 'template', 'title', 'head', 'iframe', 'noembed', 'noframes']);
const BLOCKS = new Set([
  'address', 'article', 'aside', 'blockquote', 'br', 'dd', 'div', 'dl', 'dt', 'figcaption', 'figure', 'footer',
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hr', 'li', 'main', 'nav', 'ol', 'p', 'pre', 'section', 'table',
  'td', 'th', 'tr', 'ul',
]);

/** Text nodes in document order, with null where a block begins or ends (a word break). */
export function textPieces(root: Node): (Text | null)[] {
  const pieces: (Text | null)[] = [];
  const walk = (node: Node) => {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === 3) {
        pieces.push(child as Text);
      } else if (child.nodeType === 1) {
        const name = (child as Element).localName.toLowerCase();
        if (SKIPPED.has(name)) continue;
        const block = BLOCKS.has(name);
        if (block) pieces.push(null);
        walk(child);
        if (block) pieces.push(null);
      }
    }
  };
  walk(root);
  return pieces;
}

/** White space collapsed to single blanks, ends trimmed. */
export function collapse(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

export function plainText(root: Node): string {
  return collapse(textPieces(root).map((n) => (n ? n.data : ' ')).join(''));
}
