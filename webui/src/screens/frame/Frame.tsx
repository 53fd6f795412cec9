// The frame of the signed-in application: the sidebar (a rail when collapsed, over the page in
// narrow windows, a bottom bar below 768 px), the update banner, the frame's dialogs and its
// keyboard shortcuts, around the page.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useLocation } from 'react-router';
import { useSnapshot } from '../../data/useSnapshot';
import { commandOf } from '../../frame/keys';
import { applyTheme, onSystemThemeChange, THEME_STORAGE_KEY, themeChoiceOf } from '../../frame/theme';
import { useText } from '../../i18n/useText';
import { MoveDialog } from '../actions/MoveDialog';
import { NoteInfoDialog } from '../actions/NoteInfoDialog';
import { ExportDialog, type ExportRequest } from '../transfers/ExportDialog';
import { useApp } from '../app/context';
import { BottomBar } from './BottomBar';
import { FrameContext, type FrameControls } from './frameContext';
import { KeyboardHelp } from './KeyboardHelp';
import { movableNoteOf } from '../../frame/openNote';
import { APPLE, shortcutText } from './shortcutText';
import { Sidebar } from './Sidebar';
import { SearchWindow } from './slots';
import { UpdateBanner } from './UpdateBanner';
import { useFailure } from './useFailure';
import { useNewNote } from './useNewNote';
import { useNarrow, useOverlaySidebar } from './useWidth';

type FrameDialog =
  | { kind: 'move'; noteIds: readonly string[] }
  | { kind: 'info'; noteId: string }
  | { kind: 'export'; request: ExportRequest }
  | { kind: 'help' }
  | { kind: 'search' };

export function Frame({ children }: { children: ReactNode }) {
  const t = useText();
  const { store } = useApp();
  const { preferences } = useSnapshot(store);
  const fail = useFailure();
  const location = useLocation();
  const newNote = useNewNote();
  const narrow = useNarrow();
  const overlay = useOverlaySidebar();
  const [dialog, setDialog] = useState<FrameDialog | null>(null);
  const [overlayOpen, setOverlayOpen] = useState(false);
  const selection = useRef<readonly string[]>([]);
  const collapsedPreference = preferences.sidebarCollapsed === true;
  const sidebarShown = narrow ? false : overlay ? overlayOpen : !collapsedPreference;
  // The rail holds the way back to a hidden sidebar; over the page the sidebar opens beside it.
  const showRail = !narrow && (!sidebarShown || overlay);

  useThemePreference(preferences.theme);

  // The sidebar over the page closes when the user goes somewhere.
  useEffect(() => setOverlayOpen(false), [location.pathname]);

  const exportTitle = (count: number, title: string, pdf?: boolean) =>
    pdf ? t('transfers.dialogPdf', { title }) : count === 1 ? t('transfers.dialogNote', { title }) : t('transfers.dialogNotes', { n: count });

  const controls = useMemo<FrameControls>(
    () => ({
      move: (noteIds) => setDialog({ kind: 'move', noteIds }),
      info: (noteId) => setDialog({ kind: 'info', noteId }),
      select: (noteIds) => {
        selection.current = noteIds;
      },
      exportNotes: (noteIds, { title, pdf }) =>
        setDialog({ kind: 'export', request: { scope: { kind: 'notes', noteIds: [...noteIds] }, title: exportTitle(noteIds.length, title, pdf), pdf } }),
      exportNotebook: (notebookId, name) =>
        setDialog({ kind: 'export', request: { scope: { kind: 'notebook', notebookId }, title: t('transfers.dialogNotebook', { name }) } }),
      keyboardHelp: () => setDialog({ kind: 'help' }),
      toggleSidebar: () => {
        if (overlay) setOverlayOpen((v) => !v);
        else void store.setPreference('sidebarCollapsed', !collapsedPreference).catch(fail);
      },
      search: () => setDialog({ kind: 'search' }),
    }),
    [overlay, collapsedPreference, store, fail, t],
  );

  const latest = useRef({ controls, newNote, pathname: location.pathname, dialog });
  latest.current = { controls, newNote, pathname: location.pathname, dialog };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const { controls, newNote, pathname, dialog } = latest.current;
      if (e.key === 'Escape' && !dialog) {
        setOverlayOpen(false);
        return;
      }
      const command = commandOf(e, APPLE);
      if (command === null) return;
      e.preventDefault();
      if (command === 'newNote') void newNote();
      else if (command === 'search') controls.search();
      else if (command === 'help') controls.keyboardHelp();
      else if (command === 'toggleSidebar') controls.toggleSidebar();
      else if (command === 'moveNote') {
        const noteId = movableNoteOf(pathname);
        if (dialog) return;
        if (selection.current.length > 1) controls.move(selection.current);
        else if (noteId !== null) controls.move([noteId]);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const close = () => setDialog(null);
  return (
    <FrameContext.Provider value={controls}>
      <div className={`frame${showRail ? ' sidebar-hidden' : ''}${overlay && overlayOpen ? ' overlay-open' : ''}${narrow ? ' narrow' : ''}`}>
        {sidebarShown && <Sidebar id="sidebar" onNewNote={() => void newNote()} />}
        {overlay && overlayOpen && <div className="sidebar-scrim" aria-hidden="true" onClick={() => setOverlayOpen(false)} />}
        {showRail && (
          <div className="rail">
            <button
              type="button"
              className="icon-button"
              aria-label={overlay ? t('sidebar.open') : t('sidebar.expand')}
              aria-expanded={sidebarShown}
              aria-controls={sidebarShown ? 'sidebar' : undefined}
              title={`${overlay ? t('sidebar.open') : t('sidebar.expand')} (${shortcutText('Mod-\\')})`}
              onClick={controls.toggleSidebar}
            >
              ☰
            </button>
            <button type="button" className="icon-button" aria-label={t('frame.newNote')} title={t('frame.newNote')} onClick={() => void newNote()}>
              +
            </button>
            <button type="button" className="icon-button" aria-label={t('sidebar.searchLabel')} title={t('sidebar.search')} onClick={() => controls.search()}>
              ⌕
            </button>
          </div>
        )}
        <div className="page-column">
          <UpdateBanner />
          <main className="page">{children}</main>
        </div>
        {narrow && <BottomBar />}
      </div>
      {dialog?.kind === 'move' && <MoveDialog noteIds={dialog.noteIds} onClose={close} />}
      {dialog?.kind === 'info' && <NoteInfoDialog noteId={dialog.noteId} onClose={close} />}
      {dialog?.kind === 'export' && <ExportDialog request={dialog.request} onClose={close} />}
      {dialog?.kind === 'help' && <KeyboardHelp onClose={close} />}
      {dialog?.kind === 'search' && <SearchWindow onClose={close} />}
    </FrameContext.Provider>
  );
}

/** Applies the synced "theme" preference, and the platform's switches when it follows them. */
function useThemePreference(value: unknown): void {
  // Until the preferences are read, the choice kept on this device stands.
  const choice = value === undefined ? themeChoiceOf(storedTheme()) : themeChoiceOf(value);
  useEffect(() => {
    applyTheme(choice);
    if (choice !== 'system') return;
    return onSystemThemeChange(() => applyTheme(choice));
  }, [choice]);
}

function storedTheme(): string | null {
  try {
    return localStorage.getItem(THEME_STORAGE_KEY);
  } catch {
    return null;
  }
}
