// The sidebar: account menu, collapse, search, "New note", the entries with their counts and the
// notebook tree, the shortcuts, and at the bottom the sync indicator and the offline-files line.
import { NavLink } from 'react-router';
import { useSnapshot } from '../../data/useSnapshot';
import { useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { SyncIndicator } from '../app/SyncStatus';
import { AccountMenu } from './AccountMenu';
import { useFrame } from './frameContext';
import { NotebookTreeView } from './NotebookTreeView';
import { shortcutText } from './shortcutText';
import { CalendarBadge, OfflineFilesLine, SearchField } from './slots';
import { ShortcutList } from '../lists/ShortcutList';

export function Sidebar({ onNewNote, id }: { onNewNote(): void; id: string }) {
  const t = useText();
  const { store } = useApp();
  const { usage, shortcuts, notesLoaded } = useSnapshot(store);
  // Until the notes are read (a kept list may already show), their counts are not known yet.
  const noteCount = (n: number) => (notesLoaded ? n : undefined);
  const frame = useFrame();
  const entry = (to: string, label: string, count?: number, extra?: React.ReactNode) => (
    <NavLink to={to} end={to === '/notebooks' || to === '/tags'}>
      <span>{label}</span>
      {extra}
      {count !== undefined && <span className="count">{count}</span>}
    </NavLink>
  );
  return (
    <aside className="sidebar" id={id} aria-label={t('frame.navigation')}>
      <div className="sidebar-top">
        <AccountMenu />
        <button type="button" className="icon-button collapse" aria-label={t('sidebar.collapse')} title={`${t('sidebar.collapse')} (${shortcutText('Mod-\\')})`} onClick={frame.toggleSidebar}>
          «
        </button>
      </div>
      <SearchField onOpen={frame.search} />
      <button type="button" className="primary new-note" onClick={onNewNote}>
        {t('frame.newNote')}
      </button>
      <nav className="sidebar-nav" aria-label={t('frame.navigation')}>
        {entry('/home', t('frame.home'))}
        {entry('/shortcuts', t('sidebar.shortcuts'), shortcuts.length)}
        {entry('/notes', t('frame.notes'), noteCount(usage.notes))}
        {entry('/calendar', t('sidebar.calendar'), undefined, <CalendarBadge />)}
        {entry('/notebooks', t('sidebar.notebooks'), usage.notebooks)}
        <NotebookTreeView />
        {entry('/tags', t('sidebar.tags'), usage.tags)}
        {entry('/templates', t('sidebar.templates'))}
        {entry('/shared', t('sidebar.shared'))}
        {entry('/trash', t('sidebar.trash'), noteCount(usage.notesTrashed))}
      </nav>
      <ShortcutList />
      <div className="sidebar-bottom">
        <SyncIndicator />
        <OfflineFilesLine />
      </div>
    </aside>
  );
}
