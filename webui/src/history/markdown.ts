// A version of a note as a Markdown file: its name and its text.
import { isValidWallClock } from '../data/events';
import { translate, type Language } from '../i18n';
import { asDocument, type DocNode, type Mark } from './document';

export interface MarkdownOptions {
  lang: Language;
  /** The title of a linked note, null when it is not available. */
  noteTitle?: (noteId: string) => string | null;
}

const FORBIDDEN_IN_NAMES = /[\\/:*?"<>|]/g;
const NAME_LENGTH = 80;

/** "{title} — {day month year}.md", the title made safe for file systems. */
export function versionFileName(title: string, createdAt: string, lang: Language, timeZone?: string): string {
  let name = (title.trim() === '' ? translate(lang, 'note.untitled') : title).replace(FORBIDDEN_IN_NAMES, '_');
  name = name.slice(0, NAME_LENGTH);
  // A cut through a surrogate pair would leave half a character in the name.
  if (/[\uD800-\uDBFF]$/.test(name)) name = name.slice(0, -1);
  return `${name} — ${longDate(createdAt, lang, timeZone)}.md`;
}

function longDate(iso: string, lang: Language, timeZone?: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  const parts = new Intl.DateTimeFormat(lang, { day: 'numeric', month: 'long', year: 'numeric', timeZone }).formatToParts(date);
  const part = (type: Intl.DateTimeFormatPartTypes) => parts.find((p) => p.type === type)?.value ?? '';
  return `${part('day')} ${part('month')} ${part('year')}`;
}

export function versionMarkdown(title: string, content: unknown, options: MarkdownOptions): string {
  const writer = new Writer(options);
  const blocks = writer.blocks(asDocument(content).content ?? []);
  return [`# ${title}`, ...blocks].join('\n\n') + '\n';
}

const INLINE_SPECIAL = /[\\`*_[\]#<>|]/g;
const escapeText = (text: string) => text.replace(INLINE_SPECIAL, '\\$&');
const escapeAddress = (address: string) => address.replace(/ /g, '%20').replace(/\)/g, '%29');
const indent = (text: string, prefix: string) =>
  text
    .split('\n')
    .map((line) => prefix + line)
    .join('\n');

// Marks in nesting order, outermost first; code is innermost and literal.
const MARK_RANK: Record<string, number> = { link: 0, bold: 1, italic: 2, strike: 3, highlight: 4, code: 5 };
const EMPHASIS = new Set(['bold', 'italic', 'strike', 'highlight']);
const DELIMITER: Record<string, string> = { bold: '**', italic: '*', strike: '~~', highlight: '==' };

interface Piece {
  /** Ready Markdown for an inline atom; for text, the raw text. */
  text: string;
  atom: boolean;
  marks: Mark[];
}

const sameMark = (a: Mark, b: Mark) => a.type === b.type && JSON.stringify(a.attrs ?? null) === JSON.stringify(b.attrs ?? null);

class Writer {
  constructor(private readonly options: MarkdownOptions) {}

  blocks(nodes: readonly DocNode[]): string[] {
    return nodes.map((n) => this.block(n)).filter((md) => md !== '');
  }

  block(node: DocNode): string {
    const children = node.content ?? [];
    switch (node.type) {
      case 'paragraph':
        return this.inline(children);
      case 'heading': {
        const level = Math.min(6, Math.max(1, Math.trunc(Number(node.attrs?.level)) || 1));
        return `${'#'.repeat(level)} ${this.inline(children)}`;
      }
      case 'blockquote':
        return indent(this.blocks(children).join('\n\n'), '> ');
      case 'codeBlock':
        return this.code(node);
      case 'horizontalRule':
        return '---';
      case 'image': {
        const alt = typeof node.attrs?.alt === 'string' ? node.attrs.alt.replace(/[\\[\]]/g, '\\$&') : '';
        const src = typeof node.attrs?.src === 'string' ? node.attrs.src : '';
        return `![${alt}](${escapeAddress(src)})`;
      }
      case 'attachment': {
        const name = typeof node.attrs?.name === 'string' ? node.attrs.name : '';
        const id = typeof node.attrs?.id === 'string' ? node.attrs.id : '';
        if (id === '') return `📎 ${name}`;
        return `[📎 ${name.replace(/[\\[\]]/g, '\\$&')}](/api/attachments/${encodeURIComponent(id)}/raw)`;
      }
      case 'bulletList':
      case 'orderedList':
      case 'taskList':
        return this.list(node);
      case 'table':
        return this.table(node);
      default:
        // Unknown kinds keep what they say: their inline text, or their blocks.
        if (children.some((c) => c.type === 'text')) return this.inline(children);
        return this.blocks(children).join('\n\n');
    }
  }

  private code(node: DocNode): string {
    const text = (node.content ?? []).map((c) => c.text ?? '').join('');
    const longest = Math.max(0, ...(text.match(/`+/g) ?? []).map((run) => run.length));
    const fence = '`'.repeat(Math.max(3, longest + 1));
    const language = typeof node.attrs?.language === 'string' ? node.attrs.language.replace(/[^A-Za-z0-9_#+.-]/g, '') : '';
    return `${fence}${language}\n${text}\n${fence}`;
  }

  private list(node: DocNode): string {
    const start = node.attrs?.start;
    let n = typeof start === 'number' && Number.isFinite(start) ? Math.trunc(start) : 1;
    return (node.content ?? [])
      .map((item) => {
        let marker = '-';
        if (node.type === 'orderedList') marker = `${n++}.`;
        else if (node.type === 'taskList' || item.type === 'taskItem') marker = item.attrs?.checked === true ? '- [x]' : '- [ ]';
        const [first, ...rest] = this.blocks(item.content ?? []);
        const head = first === undefined ? marker : `${marker} ${first.replace(/\n/g, '\n   ')}`;
        return [head, ...rest.map((b) => indent(b, '   '))].join('\n');
      })
      .join('\n');
  }

  private table(node: DocNode): string {
    const rows = (node.content ?? []).map((row) =>
      (row.content ?? []).map((cell) =>
        (cell.content ?? [])
          .map((b) => this.cell(b))
          .filter((text) => text !== '')
          .join(' ')
          .replace(/\s*\n\s*/g, ' '),
      ),
    );
    const line = (cells: string[]) => `| ${cells.join(' | ')} |`;
    const [head, ...body] = rows;
    if (!head) return '';
    return [line(head), line(head.map(() => '---')), ...body.map(line)].join('\n');
  }

  /** A block inside a table cell, where a bar would end the cell. */
  private cell(block: DocNode): string {
    if (block.type === 'paragraph' || block.type === 'heading') return this.inline(block.content ?? [], true);
    return this.block(block).replace(/(?<!\\)\|/g, '\\|');
  }

  inline(nodes: readonly DocNode[], inTable = false): string {
    const pieces = splitBlanks(nodes.map((n) => this.piece(n)).filter((p): p is Piece => p !== null));
    let out = '';
    const open: Mark[] = [];
    let code: string | null = null;
    const closeTo = (depth: number) => {
      while (open.length > depth) {
        const mark = open.pop()!;
        if (mark.type === 'code') {
          out += codeSpan(code ?? '', inTable);
          code = null;
        } else if (mark.type === 'link') {
          const href = typeof mark.attrs?.href === 'string' ? mark.attrs.href : '';
          out += `](${escapeAddress(href)})`;
        } else out += DELIMITER[mark.type] ?? '';
      }
    };
    for (const piece of pieces) {
      let keep = 0;
      while (keep < open.length && keep < piece.marks.length && sameMark(open[keep]!, piece.marks[keep]!)) keep++;
      closeTo(keep);
      for (const mark of piece.marks.slice(keep)) {
        open.push(mark);
        if (mark.type === 'code') code = '';
        else if (mark.type === 'link') out += '[';
        else out += DELIMITER[mark.type] ?? '';
      }
      if (code !== null) code += piece.text;
      else out += piece.atom ? piece.text : escapeText(piece.text);
    }
    closeTo(0);
    return out;
  }

  private piece(node: DocNode): Piece | null {
    const marks = (node.marks ?? [])
      .filter((m) => m.type in MARK_RANK)
      .sort((a, b) => MARK_RANK[a.type]! - MARK_RANK[b.type]!);
    if (node.type === 'text') return { text: node.text ?? '', atom: false, marks };
    const atom = (text: string): Piece => ({ text, atom: true, marks: marks.filter((m) => m.type !== 'code') });
    switch (node.type) {
      case 'hardBreak':
        return atom('  \n');
      case 'eventDate':
        return atom(`📅 ${chipDate(node.attrs?.start, node.attrs?.end)}`);
      case 'noteLink': {
        const id = typeof node.attrs?.noteId === 'string' ? node.attrs.noteId : '';
        const title = id === '' ? null : (this.options.noteTitle?.(id) ?? null);
        if (title === null) return atom(escapeText(translate(this.options.lang, 'note.unavailable')));
        const shown = title.trim() === '' ? translate(this.options.lang, 'note.untitled') : title;
        return atom(`[${escapeText(shown)}](/notes/${encodeURIComponent(id)})`);
      }
      default: {
        const text = (node.content ?? []).map((c) => c.text ?? '').join('');
        return text === '' ? null : { text, atom: false, marks };
      }
    }
  }
}

/**
 * Blanks at the edge of an emphasised run move outside the delimiters, which would otherwise
 * not close ("**word **"): they keep only the marks their neighbour shares.
 */
function splitBlanks(pieces: Piece[]): Piece[] {
  const out: Piece[] = [];
  const shared = (marks: Mark[], other: Piece | undefined) =>
    marks.filter((m) => !EMPHASIS.has(m.type) || (other?.marks.some((o) => sameMark(o, m)) ?? false));
  pieces.forEach((piece, i) => {
    if (piece.atom || !piece.marks.some((m) => EMPHASIS.has(m.type))) {
      out.push(piece);
      return;
    }
    const match = /^(\s*)([\s\S]*?)(\s*)$/.exec(piece.text)!;
    const [, lead = '', core = '', trail = ''] = match;
    if (lead !== '') out.push({ text: lead, atom: false, marks: shared(piece.marks, pieces[i - 1]) });
    if (core !== '') out.push({ ...piece, text: core });
    if (trail !== '') out.push({ text: trail, atom: false, marks: shared(piece.marks, pieces[i + 1]) });
  });
  return out;
}

/** Code spans are literal: a delimiter longer than any back-quote run inside, padded when needed. */
function codeSpan(text: string, inTable: boolean): string {
  const body = inTable ? text.replace(/\|/g, '\\|') : text;
  const longest = Math.max(0, ...(body.match(/`+/g) ?? []).map((run) => run.length));
  const fence = '`'.repeat(longest + 1);
  const pad = body.startsWith('`') || body.endsWith('`') || (body.startsWith(' ') && body.endsWith(' ') && body.trim() !== '');
  return pad ? `${fence} ${body} ${fence}` : `${fence}${body}${fence}`;
}

/** "2024-05-01 09:30–10:00", "2024-05-01 – 2024-05-03", the date as stored with a blank for "T". */
function chipDate(start: unknown, end: unknown): string {
  if (!isValidWallClock(start)) return typeof start === 'string' ? start.replace('T', ' ') : '';
  const from = start.replace('T', ' ');
  if (!isValidWallClock(end) || end <= start) return from;
  if (end.length > 10 && end.slice(0, 10) === start.slice(0, 10)) return `${from}–${end.slice(11)}`;
  return `${from} – ${end.replace('T', ' ')}`;
}
