// Places in the frame that other features fill. Each is a component (or list) that the feature
// puts here; until it lands the frame shows nothing or a plain fallback.
import { lazy, Suspense, type ComponentType } from 'react';
import type { ServiceClient } from '../../data/api';
import type { Note, Records } from '../../data/records';
import type { TextKey, TextParams } from '../../i18n/texts';
import { LEAVE_NOTE_ENTRY, SHARE_NOTE_ENTRY } from '../sharing/noteMenu';
import { CalendarBadge as CountOfEvents } from '../calendar/CalendarBadge';
import { ComingUp } from '../calendar/ComingUp';
import { OfflineFilesLine as OfflineFiles } from '../files/OfflineFilesLine';
import { SearchField as SidebarSearchField } from '../search/SearchField';

// The search window and its index load when first opened, not with the frame.
const QuickSearch = lazy(() => import('../search/SearchWindow').then((m) => ({ default: m.SearchWindow })));

/** Beside the "Calendar" entry: the number of coming events. */
export const CalendarBadge: ComponentType = CountOfEvents;

/** The home page's "Coming up" section. */
export const HomeComingUp: ComponentType = ComingUp;

/** The line about attachments kept for offline use, at the bottom of the sidebar. */
export const OfflineFilesLine: ComponentType = OfflineFiles;

/** The sidebar's search field; a click opens the search window. */
export const SearchField: ComponentType<{ onOpen(): void }> = SidebarSearchField;

/** The search window opened by Mod+K, the search field, the rail and the bottom bar. */
export const SearchWindow: ComponentType<{ onClose(): void }> = ({ onClose }) => (
  <Suspense fallback={null}>
    <QuickSearch onClose={onClose} />
  </Suspense>
);

/** What an entry of the note menu may read and use; built by the menu for each note. */
export interface NoteMenuContext {
  records: Records;
  userId: string;
  account: ServiceClient;
  /** The page's address as it is now. */
  pathname: string;
  search: string;
  navigate(to: string): void;
  toast(text: string): void;
  t(key: TextKey, params?: TextParams): string;
}

/** Entries of other features in a note's menu, placed by `after` among the frame's own. */
export interface NoteMenuEntry {
  id: string;
  /** The frame's entry this one follows: "history", "info" (export, PDF), "print" (leave). */
  after: 'history' | 'info' | 'print';
  label(note: Note, context: NoteMenuContext): string | null;
  run(note: Note, context: NoteMenuContext): void;
}

export const NOTE_MENU_ENTRIES: readonly NoteMenuEntry[] = [SHARE_NOTE_ENTRY, LEAVE_NOTE_ENTRY];
