// The insert menu ("/" in the text, or "Insert block" in the toolbar): its entries, their
// groups, shortcuts and keywords in both languages, the filter by the typed query, and what
// each entry does. Inside a table the table commands come first.
import type { Editor } from '@tiptap/core';
import type { Language } from '../i18n/language';
import { translate, type TextKey } from '../i18n/texts';

export type BlockEntryId =
  | 'paragraph'
  | 'heading1'
  | 'heading2'
  | 'heading3'
  | 'checklist'
  | 'date'
  | 'bulletList'
  | 'orderedList'
  | 'table'
  | 'code'
  | 'quote'
  | 'divider'
  | 'image'
  | 'file';

export type TableEntryId =
  | 'rowAbove'
  | 'rowBelow'
  | 'columnLeft'
  | 'columnRight'
  | 'headerRow'
  | 'deleteRow'
  | 'deleteColumn'
  | 'deleteTable';

export type InsertEntryId = BlockEntryId | TableEntryId;
export type InsertGroup = 'table' | 'text' | 'lists' | 'blocks' | 'attachments';

export interface InsertEntry {
  id: InsertEntryId;
  group: InsertGroup;
  label: TextKey;
  hint?: TextKey;
  /** Keys as the editor's keymap names them ("Mod-Alt-1"). */
  shortcut?: string;
  /** Fixed keywords, English and Russian; the label's words in both languages count too. */
  keywords: readonly string[];
}

export const TABLE_ENTRIES: readonly InsertEntry[] = [
  { id: 'rowAbove', group: 'table', label: 'insert.rowAbove', keywords: ['row', 'insert', 'строка', 'добавить'] },
  { id: 'rowBelow', group: 'table', label: 'insert.rowBelow', keywords: ['row', 'insert', 'строка', 'добавить'] },
  { id: 'columnLeft', group: 'table', label: 'insert.columnLeft', keywords: ['column', 'insert', 'столбец', 'колонка'] },
  { id: 'columnRight', group: 'table', label: 'insert.columnRight', keywords: ['column', 'insert', 'столбец', 'колонка'] },
  { id: 'headerRow', group: 'table', label: 'insert.headerRow', keywords: ['header', 'heading', 'заголовок', 'шапка'] },
  { id: 'deleteRow', group: 'table', label: 'insert.deleteRow', keywords: ['remove', 'row', 'убрать', 'строка'] },
  { id: 'deleteColumn', group: 'table', label: 'insert.deleteColumn', keywords: ['remove', 'column', 'убрать', 'столбец'] },
  { id: 'deleteTable', group: 'table', label: 'insert.deleteTable', keywords: ['remove', 'table', 'убрать', 'таблица'] },
];

export const BLOCK_ENTRIES: readonly InsertEntry[] = [
  { id: 'paragraph', group: 'text', label: 'insert.paragraph', hint: 'insert.paragraphHint', keywords: ['paragraph', 'plain', 'body', 'абзац', 'обычный'] },
  { id: 'heading1', group: 'text', label: 'insert.heading1', hint: 'insert.heading1Hint', shortcut: 'Mod-Alt-1', keywords: ['h1', 'title', 'heading', 'заголовок', 'раздел'] },
  { id: 'heading2', group: 'text', label: 'insert.heading2', shortcut: 'Mod-Alt-2', keywords: ['h2', 'subtitle', 'heading', 'заголовок', 'подзаголовок'] },
  { id: 'heading3', group: 'text', label: 'insert.heading3', shortcut: 'Mod-Alt-3', keywords: ['h3', 'heading', 'заголовок'] },
  { id: 'checklist', group: 'lists', label: 'insert.checklist', hint: 'insert.checklistHint', shortcut: 'Mod-Shift-9', keywords: ['todo', 'checklist', 'tasks', 'checkbox', 'задачи', 'дела', 'флажок', 'чеклист'] },
  { id: 'date', group: 'lists', label: 'insert.date', hint: 'insert.dateHint', shortcut: 'Mod-Alt-d', keywords: ['date', 'deadline', 'due', 'calendar', 'reminder', 'дата', 'срок', 'дедлайн', 'календарь', 'напоминание'] },
  { id: 'bulletList', group: 'lists', label: 'insert.bulletList', shortcut: 'Mod-Shift-8', keywords: ['bullet', 'unordered', 'list', 'ul', 'список', 'маркеры'] },
  { id: 'orderedList', group: 'lists', label: 'insert.orderedList', shortcut: 'Mod-Shift-7', keywords: ['numbered', 'ordered', 'list', 'ol', 'список', 'нумерация'] },
  { id: 'table', group: 'blocks', label: 'insert.table', hint: 'insert.tableHint', keywords: ['table', 'grid', 'таблица', 'сетка'] },
  { id: 'code', group: 'blocks', label: 'insert.code', hint: 'insert.codeHint', keywords: ['code', 'snippet', 'program', 'код', 'программа'] },
  { id: 'quote', group: 'blocks', label: 'insert.quote', keywords: ['quote', 'blockquote', 'citation', 'цитата'] },
  { id: 'divider', group: 'blocks', label: 'insert.divider', keywords: ['divider', 'line', 'rule', 'separator', 'hr', 'разделитель', 'линия', 'черта'] },
  { id: 'image', group: 'attachments', label: 'insert.image', hint: 'insert.imageHint', keywords: ['image', 'picture', 'photo', 'изображение', 'картинка', 'фото'] },
  { id: 'file', group: 'attachments', label: 'insert.file', hint: 'insert.fileHint', keywords: ['file', 'attachment', 'upload', 'файл', 'вложение'] },
];

/** Trimmed, lower case, "ё" read as "е". */
export function normaliseQuery(text: string): string {
  return text.trim().toLowerCase().replaceAll('ё', 'е');
}

const wordsCache = new Map<InsertEntryId, readonly string[]>();

function keywordsOf(entry: InsertEntry): readonly string[] {
  let words = wordsCache.get(entry.id);
  if (!words) {
    const labels = (['en', 'ru'] as const).flatMap((lang) => translate(lang, entry.label).split(/\s+/));
    words = [...entry.keywords, ...labels].map(normaliseQuery).filter((w) => w !== '');
    wordsCache.set(entry.id, words);
  }
  return words;
}

/** Entries the query keeps: the query occurs in the label or starts one of the keywords. */
export function filterEntries(entries: readonly InsertEntry[], query: string, lang: Language): InsertEntry[] {
  const q = normaliseQuery(query);
  if (q === '') return [...entries];
  return entries.filter(
    (entry) => normaliseQuery(translate(lang, entry.label)).includes(q) || keywordsOf(entry).some((w) => w.startsWith(q)),
  );
}

/** The menu's entries for the place of the selection: table commands first inside a table. */
export function menuEntries(editor: Editor | null, query: string, lang: Language): InsertEntry[] {
  const inTable = editor?.isActive('table') ?? false;
  return filterEntries(inTable ? [...TABLE_ENTRIES, ...BLOCK_ENTRIES] : BLOCK_ENTRIES, query, lang);
}

export type InsertAction = (editor: Editor) => void;
export type InsertActions = Readonly<Record<InsertEntryId, InsertAction | undefined>>;

/** What the entries do. "Date or deadline", "Image" and "File" are wired by their features;
 *  until then they are listed and do nothing. */
export const DEFAULT_INSERT_ACTIONS: InsertActions = {
  paragraph: (e) => e.chain().focus().setParagraph().run(),
  heading1: (e) => e.chain().focus().setHeading({ level: 1 }).run(),
  heading2: (e) => e.chain().focus().setHeading({ level: 2 }).run(),
  heading3: (e) => e.chain().focus().setHeading({ level: 3 }).run(),
  checklist: (e) => e.chain().focus().toggleTaskList().run(),
  date: undefined,
  bulletList: (e) => e.chain().focus().toggleBulletList().run(),
  orderedList: (e) => e.chain().focus().toggleOrderedList().run(),
  table: (e) => e.chain().focus().insertTable({ rows: 3, cols: 3, withHeaderRow: true }).run(),
  code: (e) => e.chain().focus().setCodeBlock().run(),
  quote: (e) => e.chain().focus().toggleBlockquote().run(),
  divider: (e) => e.chain().focus().setHorizontalRule().run(),
  image: undefined,
  file: undefined,
  rowAbove: (e) => e.chain().focus().addRowBefore().run(),
  rowBelow: (e) => e.chain().focus().addRowAfter().run(),
  columnLeft: (e) => e.chain().focus().addColumnBefore().run(),
  columnRight: (e) => e.chain().focus().addColumnAfter().run(),
  headerRow: (e) => e.chain().focus().toggleHeaderRow().run(),
  deleteRow: (e) => e.chain().focus().deleteRow().run(),
  deleteColumn: (e) => e.chain().focus().deleteColumn().run(),
  deleteTable: (e) => e.chain().focus().deleteTable().run(),
};

/** "Mod-Alt-1" as the platform writes it: "Ctrl+Alt+1", or "⌘⌥1" on Apple systems. */
export function shortcutText(shortcut: string, apple: boolean): string {
  const parts = shortcut.split('-').map((p) => (p.length === 1 ? p.toUpperCase() : p));
  if (apple) {
    const symbols: Record<string, string> = { Mod: '⌘', Alt: '⌥', Shift: '⇧', Ctrl: '⌃' };
    return parts.map((p) => symbols[p] ?? p).join('');
  }
  return parts.map((p) => (p === 'Mod' ? 'Ctrl' : p)).join('+');
}
