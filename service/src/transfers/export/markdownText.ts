// A note document as Markdown (CommonMark with tables, task items and strikethrough). What
// Markdown cannot say (underline, highlight, ink, date chips) goes as inline HTML, which our own
// import reads back and other readers show or ignore.
import type { DocJson } from '@fernquill/document';
import { escapeHtml } from '../html.js';

export interface MarkdownContext {
  /** Where an attachment's file lies relative to the Markdown file; null when it is not exported. */
  fileOf(attachmentId: string): string | null;
}

function attr(node: DocJson, name: string): string | null {
  const v = node.attrs?.[name];
  return typeof v === 'string' && v !== '' ? v : null;
}

/** A path as a Markdown link target: spaces and brackets percent-encoded. */
export function linkTarget(path: string): string {
  return path.split('/').map((p) => encodeURIComponent(p)).join('/');
}

function escapeText(text: string): string {
  // "&" too: Markdown would read "&amp;" in the text as an entity.
  return text.replace(/([\\`*_[\]<>~|&])/g, '\\$1');
}

function escapeLineStart(line: string): string {
  // Leading blanks would make the line code; one written as a character reference keeps it text.
  if (/^[ \t]/.test(line)) return line.replace(/^[ \t]/, (c) => (c === ' ' ? '&#32;' : '&#9;'));
  // A backslash escapes punctuation only: "1." is kept from being a list item as "1\.".
  return line
    .replace(/^(\s*)([#>+-])(?=\s|$)/, '$1\\$2')
    .replace(/^(\s*)(\d+)([.)])(?=\s|$)/, '$1$2\\$3')
    .replace(/^(\s*)(=+|-{3,})\s*$/, '$1\\$2');
}

const MARKS: Record<string, [string, string]> = {
  bold: ['**', '**'],
  italic: ['_', '_'],
  strike: ['~~', '~~'],
  underline: ['<u>', '</u>'],
  highlight: ['<mark>', '</mark>'],
};

function inline(nodes: readonly DocJson[]): string {
  let out = '';
  for (const node of nodes) {
    if (node.type === 'hardBreak') {
      out += '\\\n';
      continue;
    }
    if (node.type === 'eventDate') {
      const start = attr(node, 'start') ?? '';
      const extra = ['id', 'end', 'tz', 'repeat']
        .map((k) => (attr(node, k) ? ` data-${k}="${escapeHtml(attr(node, k)!)}"` : ''))
        .join('');
      out += `<time data-event datetime="${escapeHtml(start)}"${extra}>${escapeHtml(start)}</time>`;
      continue;
    }
    if (node.type !== 'text') continue;
    const marks = node.marks ?? [];
    const code = marks.some((m) => m.type === 'code');
    let text = node.text ?? '';
    if (code) {
      const fence = text.includes('`') ? '`` ' : '`';
      text = `${fence}${text}${fence === '`' ? '`' : ' ``'}`;
    } else {
      text = escapeText(text);
    }
    // Emphasis around blanks does not count in Markdown: keep them outside the markers.
    const lead = /^\s*/.exec(text)![0];
    const trail = /\s*$/.exec(text.slice(lead.length))![0];
    let core = text.slice(lead.length, text.length - trail.length);
    if (core !== '') {
      for (const m of marks) {
        const pair = MARKS[m.type];
        if (pair) core = `${pair[0]}${core}${pair[1]}`;
      }
      const link = marks.find((m) => m.type === 'link');
      const href = link ? link.attrs?.href : null;
      if (typeof href === 'string') core = `[${core}](<${href.replace(/[<>\s]/g, encodeURIComponent)}>)`;
    }
    out += lead + core + trail;
  }
  return out;
}

function indent(lines: string[], prefix: string, rest: string): string[] {
  return lines.map((l, i) => (i === 0 ? prefix : l === '' ? '' : rest) + l);
}

function cellText(cell: DocJson, ctx: MarkdownContext): string {
  return (cell.content ?? [])
    .map((b) => blocks([b], ctx).join(' '))
    .join(' ')
    .replace(/\|/g, '\\|')
    .replace(/\n/g, ' ');
}

function table(node: DocJson, ctx: MarkdownContext): string[] {
  const rows = (node.content ?? []).map((r) => (r.content ?? []).map((c) => cellText(c, ctx)));
  const width = Math.max(1, ...rows.map((r) => r.length));
  const pad = (r: string[]) => [...r, ...Array<string>(width - r.length).fill('')];
  const first = node.content?.[0];
  const headed = (first?.content ?? []).every((c) => c.type === 'tableHeader');
  const head = headed ? pad(rows.shift() ?? []) : Array<string>(width).fill('');
  const line = (r: string[]) => `| ${r.join(' | ')} |`;
  return [line(head), line(Array<string>(width).fill('---')), ...rows.map((r) => line(pad(r)))];
}

const LISTS = new Set(['bulletList', 'orderedList', 'taskList']);

function tightItem(item: DocJson): boolean {
  const content = item.content ?? [];
  return (
    content.filter((c) => c.type === 'paragraph').length <= 1 &&
    content.every((c) => c.type === 'paragraph' || (LISTS.has(c.type) && (c.content ?? []).every(tightItem)))
  );
}

function blocks(nodes: readonly DocJson[], ctx: MarkdownContext): string[] {
  const out: string[] = [];
  const gap = () => {
    if (out.length > 0) out.push('');
  };
  for (const node of nodes) {
    switch (node.type) {
      case 'paragraph': {
        // Markdown has no empty paragraph: spacing is left out.
        const text = inline(node.content ?? []);
        if (text.trim() === '') break;
        gap();
        out.push(...text.split('\n').map(escapeLineStart));
        break;
      }
      case 'heading': {
        gap();
        const level = Math.min(6, Math.max(1, Number(node.attrs?.level) || 1));
        out.push(`${'#'.repeat(level)} ${inline(node.content ?? []).replace(/\\\n/g, ' ')}`);
        break;
      }
      case 'blockquote':
        gap();
        out.push(...blocks(node.content ?? [], ctx).map((l) => (l === '' ? '>' : `> ${l}`)));
        break;
      case 'bulletList':
      case 'orderedList':
      case 'taskList': {
        gap();
        let n = Number(node.attrs?.start) || 1;
        for (const item of node.content ?? []) {
          let marker = '- ';
          if (node.type === 'orderedList') marker = `${n++}. `;
          if (item.type === 'taskItem') marker = item.attrs?.checked === true ? '- [x] ' : '- [ ] ';
          let inner = blocks(item.content ?? [], ctx);
          // Items of one line and sublists stay a tight list, as people write them.
          if (tightItem(item)) inner = inner.filter((l) => l !== '');
          if (inner.length === 0) inner.push('');
          out.push(...indent(inner, marker, ' '.repeat(node.type === 'orderedList' ? marker.length : 2)));
        }
        break;
      }
      case 'codeBlock': {
        gap();
        const text = (node.content ?? []).map((t) => t.text ?? '').join('');
        const longest = Math.max(2, ...[...text.matchAll(/`+/g)].map((m) => m[0].length));
        const fence = '`'.repeat(longest + 1);
        out.push(`${fence}${attr(node, 'language') ?? ''}`, ...text.split('\n'), fence);
        break;
      }
      case 'horizontalRule':
        gap();
        out.push('---');
        break;
      case 'table':
        gap();
        out.push(...table(node, ctx));
        break;
      case 'image': {
        gap();
        const id = attr(node, 'title');
        const file = id ? ctx.fileOf(id) : null;
        const alt = escapeText(attr(node, 'alt') ?? '');
        if (file) out.push(`![${alt}](${linkTarget(file)})`);
        break;
      }
      case 'attachment': {
        gap();
        const id = attr(node, 'id');
        const file = id ? ctx.fileOf(id) : null;
        const name = escapeText(attr(node, 'name') ?? 'file');
        out.push(file ? `[${name}](${linkTarget(file)})` : name);
        break;
      }
      default:
        if (node.content) out.push(...blocks(node.content, ctx));
    }
  }
  return out;
}

export function markdownFromDoc(doc: DocJson, ctx: MarkdownContext): string {
  const lines = blocks(doc.content ?? [], ctx);
  return `${lines.join('\n')}\n`;
}

/** The note's facts as a front matter block (JSON quoting is valid YAML). */
export function frontMatter(meta: { title: string; created: string | null; updated: string | null; tags: string[] }): string {
  const lines = ['---', `title: ${JSON.stringify(meta.title)}`];
  if (meta.created) lines.push(`created: ${meta.created}`);
  if (meta.updated) lines.push(`updated: ${meta.updated}`);
  if (meta.tags.length > 0) lines.push(`tags: ${JSON.stringify(meta.tags)}`);
  lines.push('---', '');
  return lines.join('\n');
}
