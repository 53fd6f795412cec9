// What the previews on attachment cards (PDF first pages, book covers) share: the file's bytes
// from its address, and the scrolling pane a card's nearness to the view is measured against.

export async function fetchAttachmentBytes(url: string): Promise<Uint8Array> {
  const answer = await fetch(url, { credentials: 'include' });
  if (!answer.ok) throw new Error(`status ${answer.status}`);
  return new Uint8Array(await answer.arrayBuffer());
}

export function scrollParent(el: HTMLElement): Element | null {
  for (let at = el.parentElement; at; at = at.parentElement) {
    const { overflowY } = getComputedStyle(at);
    if (overflowY === 'auto' || overflowY === 'scroll') return at;
  }
  return null;
}
