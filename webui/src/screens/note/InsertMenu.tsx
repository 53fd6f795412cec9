// The insert menu: blocks by group, table commands first inside a table, filtered by the query
// typed after "/" (or in its own field when opened from the toolbar).
import type { Editor } from '@tiptap/core';
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { menuEntries, shortcutText, type InsertActions, type InsertEntry, type InsertGroup } from '../../editor/insertMenu';
import { formatSize, NOTE_LIMIT } from '../../editor/size';
import type { SlashKeys } from '../../editor/slashTrigger';
import type { TextKey } from '../../i18n/texts';
import { useLanguage, useText } from '../../i18n/useText';
import { APPLE } from './Toolbar';

export type InsertMenuPlace =
  | { kind: 'slash'; from: number; to: number; query: string }
  | { kind: 'toolbar'; anchor: HTMLElement };

const GROUP_LABEL: Readonly<Record<InsertGroup, TextKey>> = {
  table: 'insert.group.table',
  text: 'insert.group.text',
  lists: 'insert.group.lists',
  blocks: 'insert.group.blocks',
  attachments: 'insert.group.attachments',
};

const MENU_WIDTH = 300;
const MENU_MAX_HEIGHT = 360;

function placeOf(editor: Editor, place: InsertMenuPlace): { left: number; top: number } {
  const rect =
    place.kind === 'slash'
      ? (() => {
          const c = editor.view.coordsAtPos(place.from);
          return { left: c.left, bottom: c.bottom, top: c.top };
        })()
      : place.anchor.getBoundingClientRect();
  const left = Math.max(8, Math.min(rect.left, window.innerWidth - MENU_WIDTH - 8));
  const below = rect.bottom + 6;
  const top = below + MENU_MAX_HEIGHT > window.innerHeight && rect.top > MENU_MAX_HEIGHT ? rect.top - MENU_MAX_HEIGHT - 6 : below;
  return { left, top };
}

export function InsertMenu({
  editor,
  place,
  actions,
  slashKeys,
  onClose,
}: {
  editor: Editor;
  place: InsertMenuPlace;
  actions: InsertActions;
  slashKeys: SlashKeys;
  onClose(): void;
}) {
  const t = useText();
  const lang = useLanguage();
  const listId = useId();
  const [ownQuery, setOwnQuery] = useState('');
  const query = place.kind === 'slash' ? place.query : ownQuery;
  const entries = useMemo(() => menuEntries(editor, query, lang), [editor, query, lang]);
  const [selected, setSelected] = useState(0);
  const list = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);

  useEffect(() => setSelected(0), [query]);
  useLayoutEffect(() => setPosition(placeOf(editor, place)), [editor, place]);
  // Once placed: a hidden field cannot take the focus.
  const placed = position !== null;
  useEffect(() => {
    if (placed && place.kind === 'toolbar') field.current?.focus();
  }, [placed, place.kind]);
  useEffect(() => {
    list.current?.querySelector(`[data-index="${selected}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [selected]);

  const choose = (entry: InsertEntry) => {
    // The typed "/" and query go first, so that the block replaces them.
    if (place.kind === 'slash') editor.chain().focus().deleteRange({ from: place.from, to: place.to }).run();
    else editor.commands.focus();
    onClose();
    actions[entry.id]?.(editor);
  };

  const onKey = (event: KeyboardEvent | ReactKeyboardEvent): boolean => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      if (entries.length === 0) return true;
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setSelected((i) => (i + step + entries.length) % entries.length);
      return true;
    }
    if (event.key === 'Enter' || event.key === 'Tab') {
      const entry = entries[selected];
      if (!entry) return false;
      choose(entry);
      return true;
    }
    if (event.key === 'Escape') {
      onClose();
      editor.commands.focus();
      return true;
    }
    return false;
  };
  const onKeyLatest = useRef(onKey);
  onKeyLatest.current = onKey;
  useEffect(() => {
    if (place.kind !== 'slash') return;
    slashKeys.onKeyDown = (event) => onKeyLatest.current(event);
    return () => {
      slashKeys.onKeyDown = null;
    };
  }, [place.kind, slashKeys]);

  useEffect(() => {
    const close = (e: MouseEvent) => {
      if (!list.current?.parentElement?.contains(e.target as Node)) onClose();
    };
    document.addEventListener('mousedown', close);
    return () => document.removeEventListener('mousedown', close);
  }, [onClose]);

  const fileHint = t('insert.fileHint', { limit: formatSize(NOTE_LIMIT, lang) });
  const optionId = (i: number) => `${listId}-${i}`;
  const groups: { group: InsertGroup; items: { entry: InsertEntry; index: number }[] }[] = [];
  entries.forEach((entry, index) => {
    const last = groups.at(-1);
    if (last && last.group === entry.group) last.items.push({ entry, index });
    else groups.push({ group: entry.group, items: [{ entry, index }] });
  });

  return (
    <div className="insert-menu" style={position ? { left: position.left, top: position.top } : { visibility: 'hidden' }}>
      {place.kind === 'toolbar' && (
        <input
          ref={field}
          className="insert-search"
          aria-label={t('insert.menu')}
          placeholder={t('insert.search')}
          role="combobox"
          aria-expanded="true"
          aria-controls={listId}
          aria-activedescendant={entries.length ? optionId(selected) : undefined}
          value={ownQuery}
          onChange={(e) => setOwnQuery(e.target.value)}
          onKeyDown={(e) => {
            if (onKey(e)) e.preventDefault();
          }}
        />
      )}
      {entries.length === 0 && (
        <p className="insert-nothing" role="status">
          {t('insert.nothing')}
        </p>
      )}
      <div ref={list} id={listId} className="insert-list" role="listbox" aria-label={t('insert.menu')} hidden={entries.length === 0}>
        {groups.map(({ group, items }) => (
          <div key={group} role="group" aria-labelledby={`${listId}-${group}`}>
            <div id={`${listId}-${group}`} className="insert-group">
              {t(GROUP_LABEL[group])}
            </div>
            {items.map(({ entry, index }) => {
              const hint = entry.id === 'file' ? fileHint : entry.hint ? t(entry.hint) : null;
              return (
                <div
                  key={entry.id}
                  id={optionId(index)}
                  data-index={index}
                  role="option"
                  aria-selected={index === selected}
                  className={`insert-entry${index === selected ? ' selected' : ''}${actions[entry.id] ? '' : ' pending'}`}
                  onMouseDown={(e) => e.preventDefault()}
                  onMouseEnter={() => setSelected(index)}
                  onClick={() => choose(entry)}
                >
                  <span className="insert-label">{t(entry.label)}</span>
                  {hint && <span className="insert-hint">{hint}</span>}
                  {entry.shortcut && <kbd className="insert-shortcut">{shortcutText(entry.shortcut, APPLE)}</kbd>}
                </div>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}
