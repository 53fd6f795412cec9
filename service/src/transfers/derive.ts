// The derived columns of an imported note (plain text, snippet, counts, to-do flags, thumbnail,
// dated events), computed as the editor computes them, so that lists and search show the note at
// once, before any device has opened it.
import type { DocJson } from '@fernquill/document';

export const SNIPPET_LENGTH = 300;
const EVENT_LIMIT = 500;
const WALL_CLOCK = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}))?$/;

export interface DerivedColumns {
  plain_text: string;
  snippet: string;
  word_count: number;
  char_count: number;
  content_bytes: number;
  has_todo_open: number;
  has_todo_done: number;
  thumbnail_attachment_id: string | null;
  events: string;
}

const INLINE = new Set(['text', 'noteLink', 'eventDate', 'hardBreak']);
const SILENT = new Set(['image', 'attachment']);

function attrText(node: DocJson, name: string): string | null {
  const value = node.attrs?.[name];
  return typeof value === 'string' && value !== '' ? value : null;
}

function validWallClock(value: string | null): value is string {
  const m = value === null ? null : WALL_CLOCK.exec(value);
  if (!m) return false;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (month < 1 || month > 12 || day < 1 || day > new Date(Date.UTC(year, month, 0)).getUTCDate()) return false;
  return m[4] === undefined || (Number(m[4]) <= 23 && Number(m[5]) <= 59);
}

function ownText(node: DocJson): string {
  if (node.type === 'text') return node.text ?? '';
  if (node.type === 'hardBreak') return ' ';
  return (node.content ?? []).map(ownText).join('');
}

const fold = (text: string) => text.replace(/\s+/g, ' ').trim();

export function deriveColumns(doc: DocJson): DerivedColumns {
  const parts: string[] = [];
  let open = 0;
  let done = 0;
  let thumbnail: string | null = null;
  const events: Record<string, unknown>[] = [];
  const used = new Set<string>();
  const walk = (node: DocJson, task: DocJson | null): void => {
    switch (node.type) {
      case 'text':
        parts.push(node.text ?? '');
        return;
      case 'hardBreak':
        parts.push('\n');
        return;
      case 'noteLink':
        parts.push('Note unavailable');
        return;
      case 'eventDate':
        parts.push(attrText(node, 'start') ?? '');
        return;
      case 'taskItem':
        if (node.attrs?.checked === true) done++;
        else open++;
        break;
      case 'image':
        thumbnail ??= attrText(node, 'title');
        break;
    }
    if (SILENT.has(node.type)) return;
    if (!INLINE.has(node.type) && parts.length > 0) parts.push('\n');
    const children = node.content ?? [];
    for (const chip of children.filter((c) => c.type === 'eventDate')) {
      const start = attrText(chip, 'start');
      if (!validWallClock(start) || events.length >= EVENT_LIMIT) continue;
      const base = attrText(chip, 'id')?.slice(0, 60) ?? `at${events.length + 1}`;
      let id = base;
      for (let n = 2; used.has(id); n++) id = `${base}-${n}`;
      used.add(id);
      const end = attrText(chip, 'end');
      const tz = attrText(chip, 'tz');
      events.push({
        id, start, end: validWallClock(end) && end > start ? end : null, tz: tz !== null && tz.length <= 64 ? tz : null,
        repeat: attrText(chip, 'repeat')?.slice(0, 200) ?? null, title: fold(ownText(node)).slice(0, 200),
        task: task !== null, done: task?.attrs?.checked === true,
      });
    }
    for (const child of children) walk(child, child.type === 'taskItem' ? child : task);
  };
  for (const child of doc.content ?? []) walk(child, child.type === 'taskItem' ? child : null);
  const plain = fold(parts.join(''));
  return {
    plain_text: plain,
    snippet: plain.slice(0, SNIPPET_LENGTH),
    word_count: plain === '' ? 0 : plain.split(' ').length,
    char_count: plain.length,
    content_bytes: Buffer.byteLength(JSON.stringify(doc)),
    has_todo_open: open > 0 ? 1 : 0,
    has_todo_done: done > 0 ? 1 : 0,
    thumbnail_attachment_id: thumbnail,
    events: JSON.stringify(events),
  };
}
