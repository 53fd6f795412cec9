// Small builders of editor documents for the tests of this folder.
import type { DocNode, Mark } from './document';

type Inline = DocNode | string;

const inline = (parts: Inline[]): DocNode[] => parts.map((p) => (typeof p === 'string' ? { type: 'text', text: p } : p));

export const doc = (...content: DocNode[]): DocNode => ({ type: 'doc', content });
export const p = (...parts: Inline[]): DocNode => (parts.length ? { type: 'paragraph', content: inline(parts) } : { type: 'paragraph' });
export const h = (level: number, ...parts: Inline[]): DocNode => ({ type: 'heading', attrs: { level }, content: inline(parts) });
export const text = (t: string, ...marks: Array<string | Mark>): DocNode => ({
  type: 'text',
  text: t,
  marks: marks.map((m) => (typeof m === 'string' ? { type: m } : m)),
});
export const code = (t: string, language: string | null = null): DocNode => ({
  type: 'codeBlock',
  attrs: { language },
  ...(t ? { content: [{ type: 'text', text: t }] } : {}),
});
export const ul = (...items: DocNode[]): DocNode => ({ type: 'bulletList', content: items });
export const ol = (start: number, ...items: DocNode[]): DocNode => ({ type: 'orderedList', attrs: { start }, content: items });
export const li = (...content: DocNode[]): DocNode => ({ type: 'listItem', content });
export const tasks = (...items: DocNode[]): DocNode => ({ type: 'taskList', content: items });
export const task = (checked: boolean, ...content: DocNode[]): DocNode => ({ type: 'taskItem', attrs: { checked }, content });
export const quote = (...content: DocNode[]): DocNode => ({ type: 'blockquote', content });
export const hr = (): DocNode => ({ type: 'horizontalRule' });
export const image = (id: string, alt = ''): DocNode => ({
  type: 'image',
  attrs: { src: `/api/attachments/${id}/raw`, alt, title: id, view: null },
});
export const br = (): DocNode => ({ type: 'hardBreak' });
export const chip = (id: string, start: string, end: string | null = null): DocNode => ({
  type: 'eventDate',
  attrs: { id, start, end, tz: null, repeat: null },
});

/** A compact view of marked inline content: "[-old-]" deleted, "{+new+}" inserted, "<b>…</b>" bold. */
export function show(nodes: readonly DocNode[] | undefined): string {
  return (nodes ?? [])
    .map((n) => {
      if (n.type !== 'text') return `<${n.type}>`;
      let s = n.text ?? '';
      for (const m of n.marks ?? []) {
        if (m.type === 'diffDel') s = `[-${s}-]`;
        else if (m.type === 'diffIns') s = `{+${s}+}`;
        else s = `<${m.type}>${s}</${m.type}>`;
      }
      return s;
    })
    .join('');
}
