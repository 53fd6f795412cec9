// The application frame: the sidebar (account menu, "New note", navigation with counts, the
// sync indicator) beside the page.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { Link, NavLink, useNavigate } from 'react-router';
import { ValidationError } from '../../data/errors';
import { useSnapshot } from '../../data/useSnapshot';
import { useText } from '../../i18n/useText';
import { useApp } from './context';
import { ShortcutList } from '../lists/ShortcutList';
import { SearchField } from '../search/SearchField';
import { SyncIndicator } from './SyncStatus';
import { CalendarBadge } from '../calendar/CalendarBadge';

export const NEW_NOTE_GAP_MS = 800;

export function Frame({ children }: { children: ReactNode }) {
  const t = useText();
  const { store } = useApp();
  const { usage } = useSnapshot(store);
  const newNote = useNewNote();

  return (
    <div className="frame">
      <aside className="sidebar" aria-label={t('frame.navigation')}>
        <AccountMenu />
        <SearchField />
        <button type="button" className="primary new-note" onClick={() => void newNote()}>
          {t('frame.newNote')}
        </button>
        <nav className="sidebar-nav">
          <NavLink to="/home">{t('frame.home')}</NavLink>
          <NavLink to="/notes">
            {t('frame.notes')}
            <span className="count">{usage.notes}</span>
          </NavLink>
          <NavLink to="/calendar">
            {t('calendar.title')}
            <CalendarBadge />
          </NavLink>
          <NavLink to="/trash">{t('list.trash')}</NavLink>
        </nav>
        <ShortcutList />
        <div className="sidebar-bottom">
          <SyncIndicator />
        </div>
      </aside>
      <main className="page">{children}</main>
    </div>
  );
}

/** Creates a note and opens it, at most once per 800 ms (double clicks, held keys). */
export function useNewNote(): () => Promise<void> {
  const { store, toast } = useApp();
  const t = useText();
  const navigate = useNavigate();
  const last = useRef(0);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mod = e.ctrlKey || e.metaKey;
      if (!mod || e.shiftKey || e.key.toLowerCase() !== 'n') return;
      e.preventDefault();
      void create();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });
  const create = useCallback(async () => {
    const at = Date.now();
    if (at - last.current < NEW_NOTE_GAP_MS) return;
    last.current = at;
    try {
      const note = await store.createNote();
      navigate(`/notes/${encodeURIComponent(note.id)}`, { state: { focusTitle: true } });
    } catch (error) {
      toast(error instanceof ValidationError ? error.message : t('error.generic'));
    }
  }, [store, navigate, toast, t]);
  return create;
}

function AccountMenu() {
  const t = useText();
  const app = useApp();
  const { profile } = useSnapshot(app.store);
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);
  const name = profile.displayName || app.user.name || app.user.email;
  const initial = [...name][0]?.toUpperCase() ?? '?';

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!menuRef.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    window.addEventListener('keydown', onKey);
    menuRef.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    return () => {
      document.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKey);
    };
  }, [open]);

  async function signOut(): Promise<void> {
    setBusy(true);
    const refusal = await app.signOut();
    setBusy(false);
    if (refusal !== null) {
      setOpen(false);
      app.toast(refusal);
    }
  }

  return (
    <div className="account" ref={menuRef}>
      <button
        type="button"
        className="account-button"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
      >
        <span className="avatar" aria-hidden="true">
          {initial}
        </span>
        <span className="account-name">{name}</span>
      </button>
      {open && (
        <div className="menu" role="menu" aria-label={t('frame.account')}>
          <p className="menu-note">{app.user.email}</p>
          <Link role="menuitem" to="/settings/devices" onClick={() => setOpen(false)}>
            {t('frame.settings')}
          </Link>
          <button type="button" role="menuitem" disabled={busy} onClick={() => void signOut()}>
            {busy ? t('signOut.working') : t('signOut.action')}
          </button>
        </div>
      )}
    </div>
  );
}
