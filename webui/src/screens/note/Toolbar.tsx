// The editor's toolbar: text style, marks, ink and highlight, lists, blocks, undo and redo, and
// "Insert block". One tab stop; the arrow keys move along it.
import type { Editor } from '@tiptap/core';
import { useEditorState } from '@tiptap/react';
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { INK_COLORS, type InkColor } from '@fernquill/document';
import { shortcutText } from '../../editor/insertMenu';
import type { TextKey } from '../../i18n/texts';
import { useText } from '../../i18n/useText';
import { Icon, type IconName } from './icons';

export const APPLE = typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform);

type Level = 0 | 1 | 2 | 3;

interface ToolbarState {
  level: Level;
  bold: boolean;
  italic: boolean;
  underline: boolean;
  strike: boolean;
  code: boolean;
  highlight: boolean;
  ink: InkColor | null;
  bulletList: boolean;
  orderedList: boolean;
  taskList: boolean;
  codeBlock: boolean;
  blockquote: boolean;
  canUndo: boolean;
  canRedo: boolean;
}

function stateOf(editor: Editor): ToolbarState {
  const level = ([1, 2, 3] as const).find((l) => editor.isActive('heading', { level: l })) ?? 0;
  const ink = editor.getAttributes('ink').color as InkColor | undefined;
  return {
    level,
    bold: editor.isActive('bold'),
    italic: editor.isActive('italic'),
    underline: editor.isActive('underline'),
    strike: editor.isActive('strike'),
    code: editor.isActive('code'),
    highlight: editor.isActive('highlight'),
    ink: ink ?? null,
    bulletList: editor.isActive('bulletList'),
    orderedList: editor.isActive('orderedList'),
    taskList: editor.isActive('taskList'),
    codeBlock: editor.isActive('codeBlock'),
    blockquote: editor.isActive('blockquote'),
    canUndo: editor.can().undo(),
    canRedo: editor.can().redo(),
  };
}

/** Moves focus along the toolbar with the arrow keys, Home and End. */
function onToolbarKey(event: KeyboardEvent<HTMLDivElement>): void {
  const keys = ['ArrowLeft', 'ArrowRight', 'Home', 'End'];
  if (!keys.includes(event.key) || (event.target as HTMLElement).tagName === 'SELECT') return;
  const items = [...event.currentTarget.querySelectorAll<HTMLElement>('[data-tool]:not(:disabled)')];
  const at = items.indexOf(document.activeElement as HTMLElement);
  const next =
    event.key === 'Home' ? 0 : event.key === 'End' ? items.length - 1 : (at + (event.key === 'ArrowRight' ? 1 : -1) + items.length) % items.length;
  event.preventDefault();
  for (const item of items) item.tabIndex = -1;
  items[next]!.tabIndex = 0;
  items[next]!.focus();
}

interface ButtonProps {
  icon: IconName;
  label: string;
  shortcut?: string;
  active?: boolean;
  disabled?: boolean;
  first?: boolean;
  onClick(): void;
  children?: ReactNode;
}

function ToolButton({ icon, label, shortcut, active, disabled, first, onClick }: ButtonProps) {
  const title = shortcut ? `${label} (${shortcutText(shortcut, APPLE)})` : label;
  return (
    <button
      type="button"
      className={`tool${active ? ' on' : ''}`}
      data-tool=""
      tabIndex={first ? 0 : -1}
      aria-label={label}
      aria-pressed={active === undefined ? undefined : active}
      title={title}
      disabled={disabled}
      // Keep the text selection: the button acts on it.
      onMouseDown={(e) => e.preventDefault()}
      onClick={onClick}
    >
      <Icon name={icon} />
    </button>
  );
}

function InkMenu({ editor, ink }: { editor: Editor; ink: InkColor | null }) {
  const t = useText();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const close = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', close);
    box.current?.querySelector<HTMLElement>('[role="menuitemradio"]')?.focus();
    return () => document.removeEventListener('mousedown', close);
  }, [open]);
  const choose = (color: InkColor | null) => {
    setOpen(false);
    const chain = editor.chain().focus();
    (color ? chain.setInk(color) : chain.unsetInk()).run();
  };
  return (
    <div className="tool-popover-box" ref={box}>
      <button
        type="button"
        className={`tool ink-tool${ink ? ' on' : ''}`}
        data-tool=""
        tabIndex={-1}
        aria-label={t('editor.ink')}
        title={t('editor.ink')}
        aria-haspopup="menu"
        aria-expanded={open}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => setOpen((v) => !v)}
      >
        <Icon name="ink" />
        <span className="ink-bar" data-color={ink ?? undefined} aria-hidden="true" />
      </button>
      {open && (
        <div
          className="tool-popover ink-menu"
          role="menu"
          aria-label={t('editor.ink')}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              setOpen(false);
              editor.commands.focus();
            }
            if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
              const items = [...e.currentTarget.querySelectorAll<HTMLElement>('[role="menuitemradio"]')];
              const at = items.indexOf(document.activeElement as HTMLElement);
              items[(at + (e.key === 'ArrowRight' ? 1 : -1) + items.length) % items.length]?.focus();
            }
          }}
        >
          {INK_COLORS.map((color) => (
            <button
              key={color}
              type="button"
              role="menuitemradio"
              aria-checked={ink === color}
              className="swatch"
              data-color={color}
              aria-label={t(`editor.ink.${color}` as TextKey)}
              title={t(`editor.ink.${color}` as TextKey)}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => choose(color)}
            />
          ))}
          <button
            type="button"
            role="menuitemradio"
            aria-checked={ink === null}
            className="swatch swatch-none"
            aria-label={t('editor.inkNone')}
            title={t('editor.inkNone')}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => choose(null)}
          />
        </div>
      )}
    </div>
  );
}

export function Toolbar({ editor, onInsert }: { editor: Editor; onInsert(anchor: HTMLElement): void }) {
  const t = useText();
  const s = useEditorState({ editor, selector: ({ editor: e }) => stateOf(e) });
  const chain = () => editor.chain().focus();
  const setLevel = (level: Level) => {
    if (level === 0) chain().setParagraph().run();
    else chain().setHeading({ level }).run();
  };
  return (
    <div className="toolbar" role="toolbar" aria-label={t('editor.toolbar')} onKeyDown={onToolbarKey}>
      <button
        type="button"
        className="tool insert-tool"
        data-tool=""
        tabIndex={0}
        aria-haspopup="listbox"
        aria-label={t('editor.insertBlock')}
        title={t('editor.insertBlock')}
        onMouseDown={(e) => e.preventDefault()}
        onClick={(e) => onInsert(e.currentTarget)}
      >
        <Icon name="plus" />
        <span aria-hidden="true">{t('editor.insertBlock')}</span>
      </button>
      <span className="tool-gap" />
      <select
        className="tool-select"
        data-tool=""
        tabIndex={-1}
        aria-label={t('editor.textStyle')}
        value={s.level}
        onChange={(e) => setLevel(Number(e.target.value) as Level)}
      >
        <option value={0}>{t('insert.paragraph')}</option>
        <option value={1}>{t('insert.heading1')}</option>
        <option value={2}>{t('insert.heading2')}</option>
        <option value={3}>{t('insert.heading3')}</option>
      </select>
      <span className="tool-gap" />
      <ToolButton icon="bold" label={t('editor.bold')} shortcut="Mod-b" active={s.bold} onClick={() => chain().toggleBold().run()} />
      <ToolButton icon="italic" label={t('editor.italic')} shortcut="Mod-i" active={s.italic} onClick={() => chain().toggleItalic().run()} />
      <ToolButton icon="underline" label={t('editor.underline')} shortcut="Mod-u" active={s.underline} onClick={() => chain().toggleUnderline().run()} />
      <ToolButton icon="strike" label={t('editor.strike')} shortcut="Mod-Shift-s" active={s.strike} onClick={() => chain().toggleStrike().run()} />
      <ToolButton icon="code" label={t('editor.code')} shortcut="Mod-e" active={s.code} onClick={() => chain().toggleCode().run()} />
      <InkMenu editor={editor} ink={s.ink} />
      <ToolButton icon="highlight" label={t('editor.highlight')} shortcut="Mod-Shift-h" active={s.highlight} onClick={() => chain().toggleHighlight().run()} />
      <span className="tool-gap" />
      <ToolButton icon="bulletList" label={t('insert.bulletList')} shortcut="Mod-Shift-8" active={s.bulletList} onClick={() => chain().toggleBulletList().run()} />
      <ToolButton icon="orderedList" label={t('insert.orderedList')} shortcut="Mod-Shift-7" active={s.orderedList} onClick={() => chain().toggleOrderedList().run()} />
      <ToolButton icon="checklist" label={t('insert.checklist')} shortcut="Mod-Shift-9" active={s.taskList} onClick={() => chain().toggleTaskList().run()} />
      <span className="tool-gap" />
      <ToolButton icon="table" label={t('insert.table')} onClick={() => chain().insertTable({ rows: 3, cols: 3, withHeaderRow: true }).run()} />
      <ToolButton icon="codeBlock" label={t('insert.code')} shortcut="Mod-Alt-c" active={s.codeBlock} onClick={() => chain().toggleCodeBlock().run()} />
      <ToolButton icon="quote" label={t('insert.quote')} shortcut="Mod-Shift-b" active={s.blockquote} onClick={() => chain().toggleBlockquote().run()} />
      <ToolButton icon="divider" label={t('insert.divider')} onClick={() => chain().setHorizontalRule().run()} />
      <span className="tool-gap" />
      <ToolButton icon="undo" label={t('editor.undo')} shortcut="Mod-z" disabled={!s.canUndo} onClick={() => chain().undo().run()} />
      <ToolButton icon="redo" label={t('editor.redo')} shortcut="Mod-Shift-z" disabled={!s.canRedo} onClick={() => chain().redo().run()} />
    </div>
  );
}
