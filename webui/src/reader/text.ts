// The plain text of a chapter as the reader searches it. The same walk runs over the shown
// frame, so that "the n-th occurrence" means the same place in both.

const SKIPPED = new Set(['script', 'style', 'noscript', 'template', 'title', 'head', 'iframe', 'noembed', 'noframes']);

/** Text nodes in document order, skipping those that are never shown. */
export function textNodes(root: Node): Text[] {
  const nodes: Text[] = [];
  const walk = (node: Node) => {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === 3) nodes.push(child as Text);
      else if (child.nodeType === 1 && !SKIPPED.has((child as Element).localName.toLowerCase())) walk(child);
    }
  };
  walk(root);
  return nodes;
}

/** White space collapsed to single blanks, ends trimmed. */
export function collapse(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

export function plainText(root: Node): string {
  return collapse(textNodes(root).map((n) => n.data).join(''));
}
