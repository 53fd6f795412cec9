// Several notes chosen in a list: Ctrl+click (Cmd+click) adds or takes out a note, Shift+click
// and Shift+arrows take the range from the anchor, Mod+A the whole list; Escape or a plain click
// ends it. Two or more chosen notes show the selection's actions in place of the open note.
import { useEffect, useMemo, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { useNavigate } from 'react-router';
import type { Note } from '../../data/records';
import { selectionRange, stepSelection, toggleSelection } from '../../frame/listKeys';
import { useFrame } from '../frame/frameContext';
import { APPLE } from '../frame/shortcutText';
import { ROW_HEIGHT } from './NoteRows';

export interface NoteSelection {
  /** The chosen notes in list order; empty unless two or more are chosen. */
  ids: readonly string[];
  chosen: ReadonlySet<string>;
  /** True when the click changed the selection instead of opening the note. */
  onRowClick(e: MouseEvent, note: Note): boolean;
  /** True when the key was the selection's. */
  onKeyDown(e: KeyboardEvent<HTMLElement>): boolean;
  clear(): void;
}

interface State {
  /** The list the selection belongs to: another list starts without one. */
  list: string;
  ids: readonly string[];
  anchor: string | null;
  head: string | null;
}

const NONE: readonly string[] = [];

function modKey(e: { ctrlKey: boolean; metaKey: boolean }): boolean {
  return APPLE ? e.metaKey : e.ctrlKey;
}

export function useNoteSelection({
  notes,
  openId,
  hrefOf,
  list,
  movable,
}: {
  notes: readonly Note[];
  openId: string | undefined;
  hrefOf(note: Note): string;
  /** The list's own address. */
  list: string;
  /** Whether Mod+Shift+M moves the selection (not in the trash). */
  movable: boolean;
}): NoteSelection {
  const navigate = useNavigate();
  const frame = useFrame();
  const [state, setState] = useState<State>({ list, ids: NONE, anchor: null, head: null });
  const listIds = useMemo(() => notes.map((n) => n.id), [notes]);
  const ids = useMemo(() => {
    if (state.list !== list || state.ids.length < 2) return NONE;
    // Notes that left the list (trashed, moved elsewhere) leave the selection too.
    const present = new Set(listIds);
    const kept = state.ids.filter((id) => present.has(id));
    return kept.length < 2 ? NONE : kept;
  }, [state, list, listIds]);
  const chosen = useMemo(() => new Set(ids), [ids]);

  useEffect(() => {
    if (!movable) return;
    frame.select(ids);
    return () => frame.select(NONE);
  }, [frame, ids, movable]);

  const clear = () => setState({ list, ids: NONE, anchor: null, head: null });
  const choose = (next: readonly string[], anchor: string | null, head: string | null) =>
    setState({ list, ids: next.length < 2 ? NONE : next, anchor, head });
  const anchorOf = () => (state.list === list ? state.anchor : null) ?? openId ?? null;

  function reveal(id: string, scroller: HTMLElement | null): void {
    const row = listIds.indexOf(id) * ROW_HEIGHT;
    if (scroller) {
      if (row < scroller.scrollTop) scroller.scrollTop = row;
      else if (row + ROW_HEIGHT > scroller.scrollTop + scroller.clientHeight) scroller.scrollTop = row + ROW_HEIGHT - scroller.clientHeight;
    }
    requestAnimationFrame(() => {
      document.querySelector<HTMLElement>(`.note-list a[data-note="${CSS.escape(id)}"]`)?.focus();
    });
  }

  return {
    ids,
    chosen,
    clear,
    onRowClick(e, note) {
      if (e.altKey || (modKey(e) && e.shiftKey)) return false;
      if (modKey(e)) {
        const next = toggleSelection(listIds, ids, openId ?? null, note.id);
        if (next.length >= 2) {
          choose(next, note.id, note.id);
        } else {
          clear();
          const left = notes.find((n) => n.id === next[0]);
          if (left && left.id !== openId) navigate(hrefOf(left));
        }
        return true;
      }
      if (e.shiftKey) {
        const anchor = anchorOf() ?? note.id;
        const range = selectionRange(listIds, anchor, note.id);
        if (range.length < 2) return false;
        choose(range, anchor, note.id);
        return true;
      }
      if (ids.length > 0) clear();
      return false;
    },
    onKeyDown(e) {
      if (e.key === 'Escape' && ids.length > 0) {
        clear();
        return true;
      }
      if (e.altKey) return false;
      if (modKey(e) && !e.shiftKey && e.code === 'KeyA') {
        choose(listIds, listIds[0] ?? null, listIds.at(-1) ?? null);
        return true;
      }
      if (e.shiftKey && !e.ctrlKey && !e.metaKey && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
        const anchor = anchorOf();
        if (anchor === null) return false;
        const head = (ids.length > 0 ? state.head : null) ?? anchor;
        const next = stepSelection(listIds, head, e.key === 'ArrowDown' ? 1 : -1);
        if (next === null) return true;
        choose(selectionRange(listIds, anchor, next), anchor, next);
        reveal(next, e.currentTarget);
        return true;
      }
      return false;
    },
  };
}
