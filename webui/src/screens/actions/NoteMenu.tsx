// The "⋯" button of a note with its menu of actions; arrows move through the entries, Escape
// closes it. Below 768 px the menu is a bottom sheet (styles).
import { useEffect, useRef, useState } from 'react';
import type { Note } from '../../data/records';
import { useSnapshot } from '../../data/useSnapshot';
import { useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { useFailure } from '../frame/useFailure';
import { ConfirmDialog } from '../frame/Dialog';
import { shortcutText } from '../frame/shortcutText';
import { useNoteActions } from './useNoteActions';

export function NoteMenu({ note, onDeleted }: { note: Note; onDeleted?(): void }) {
  const t = useText();
  const { store, toast } = useApp();
  const records = useSnapshot(store);
  const fail = useFailure();
  const [open, setOpen] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const actions = useNoteActions(note, records, () => setConfirming(true));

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
    document.addEventListener('mousedown', onDown);
    box.current?.addEventListener('keydown', onKey);
    const element = box.current;
    return () => {
      document.removeEventListener('mousedown', onDown);
      element?.removeEventListener('keydown', onKey);
    };
  }, [open]);

  const title = note.title || t('note.untitled');
  return (
    <div className="note-menu" ref={box}>
      <button
        ref={button}
        type="button"
        className="icon-button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={t('frame.actions')}
        title={t('frame.actions.for', { title })}
        onClick={() => setOpen((v) => !v)}
      >
        ⋯
      </button>
      {open && (
        <div className="menu note-menu-list" role="menu" aria-label={t('frame.actions')}>
          {actions.map((action) => (
            <button
              key={action.id}
              type="button"
              role="menuitem"
              className={action.danger ? 'danger' : undefined}
              data-action={action.id}
              onClick={() => {
                setOpen(false);
                action.run();
              }}
            >
              <span>{action.label}</span>
              {action.shortcut && <kbd>{shortcutText(action.shortcut)}</kbd>}
            </button>
          ))}
        </div>
      )}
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
