// The "⋯" button of a note with its menu of actions; arrows move through the entries, Escape
// closes it. Below 768 px the menu is a bottom sheet (styles).
import { useEffect, useRef, useState, type RefObject } from 'react';
import type { Note } from '../../data/records';
import { useSnapshot } from '../../data/useSnapshot';
import { useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { useFailure } from '../frame/useFailure';
import { ConfirmDialog } from '../frame/Dialog';
import { shortcutText } from '../frame/shortcutText';
import { useNoteActions } from './useNoteActions';

/** Where the open menu stands: under its button, or (in a list row, whose scrolling pane would
 *  cut it off) fixed in the window at the button or at the pointer. */
type Place = { top: number; left: number } | null;

const MENU_WIDTH = 240;

function fixedPlace(x: number, y: number): Place {
  // Narrow windows show every menu as a bottom sheet.
  if (window.matchMedia('(max-width: 767px)').matches) return null;
  return { top: Math.min(y, window.innerHeight - 200), left: Math.max(8, Math.min(x, window.innerWidth - MENU_WIDTH - 8)) };
}

/** The entries of the open menu: the actions are worked out only while it is open, so that a
 *  list's rows carry a button each and nothing more. */
function MenuItems({ note, place, onPick, onConfirm }: { note: Note; place: Place; onPick(): void; onConfirm(): void }) {
  const t = useText();
  const { store } = useApp();
  const records = useSnapshot(store);
  const actions = useNoteActions(note, records, onConfirm);
  return (
    <div
      className="menu note-menu-list"
      role="menu"
      aria-label={t('frame.actions')}
      style={place ? { position: 'fixed', top: place.top, left: place.left, right: 'auto' } : undefined}
    >
      {actions.map((action) => (
        <button
          key={action.id}
          type="button"
          role="menuitem"
          className={action.danger ? 'danger' : undefined}
          data-action={action.id}
          onClick={() => {
            onPick();
            action.run();
          }}
        >
          <span>{action.label}</span>
          {action.shortcut && <kbd>{shortcutText(action.shortcut)}</kbd>}
        </button>
      ))}
    </div>
  );
}

export function NoteMenu({
  note,
  onDeleted,
  row,
}: {
  note: Note;
  onDeleted?(): void;
  /** In a list row: named after the note, opened also by the row's context menu. */
  row?: { context: RefObject<HTMLElement | null> };
}) {
  const t = useText();
  const { store, toast } = useApp();
  const fail = useFailure();
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<Place>(null);
  const [confirming, setConfirming] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const target = row?.context.current;
    if (!target) return;
    const onContext = (e: MouseEvent) => {
      e.preventDefault();
      setPlace(fixedPlace(e.clientX, e.clientY));
      setOpen(true);
    };
    target.addEventListener('contextmenu', onContext);
    return () => target.removeEventListener('contextmenu', onContext);
  }, [row]);

  useEffect(() => {
    if (!open) return;
    const items = () => [...(box.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    items()[0]?.focus();
    const onDown = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        setOpen(false);
        button.current?.focus();
        return;
      }
      if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp' && e.key !== 'Home' && e.key !== 'End') return;
      e.preventDefault();
      const list = items();
      const at = list.indexOf(document.activeElement as HTMLElement);
      const next =
        e.key === 'Home' ? 0 : e.key === 'End' ? list.length - 1 : (at + (e.key === 'ArrowDown' ? 1 : -1) + list.length) % list.length;
      list[next]?.focus();
    };
    // A row's menu stands fixed in the window: it closes when the list scrolls from under it.
    const onScroll = (e: Event) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    if (row) document.addEventListener('scroll', onScroll, true);
    box.current?.addEventListener('keydown', onKey);
    const element = box.current;
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('scroll', onScroll, true);
      element?.removeEventListener('keydown', onKey);
    };
  }, [open, row]);

  const toggle = () => {
    if (row && !open) {
      const rect = button.current!.getBoundingClientRect();
      setPlace(fixedPlace(rect.right - MENU_WIDTH, rect.bottom + 4));
    } else if (!row) setPlace(null);
    setOpen((v) => !v);
  };

  const title = note.title || t('note.untitled');
  return (
    <div className={row ? 'note-menu row-note-menu' : 'note-menu'} ref={box}>
      <button
        ref={button}
        type="button"
        className="icon-button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={row ? t('frame.actions.for', { title }) : t('frame.actions')}
        title={t('frame.actions.for', { title })}
        onClick={toggle}
      >
        ⋯
      </button>
      {open && <MenuItems note={note} place={row ? place : null} onPick={() => setOpen(false)} onConfirm={() => setConfirming(true)} />}
      {confirming && (
        <ConfirmDialog
          title={t('note.deleteConfirmTitle')}
          text={t('note.deleteConfirmText')}
          confirm={t('note.deleteForever')}
          onClose={() => setConfirming(false)}
          onConfirm={() =>
            void store.deleteNoteForever(note.id).then(() => {
              toast(t('note.deletedForever'));
              onDeleted?.();
            }, fail)
          }
        />
      )}
    </div>
  );
}
