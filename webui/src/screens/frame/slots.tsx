// Places in the frame that other features fill. Each is a component (or list) that the feature
// puts here; until it lands the frame shows nothing or a plain fallback.
import { lazy, Suspense, type ComponentType } from 'react';
import type { Note } from '../../data/records';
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

/** Entries of other features in a note's menu, placed by `after` among the frame's own. */
export interface NoteMenuEntry {
  id: string;
  /** The frame's entry this one follows: "history", "info" (export, PDF), "print" (leave). */
  after: 'history' | 'info' | 'print';
  label(note: Note): string | null;
  run(note: Note): void;
}

export const NOTE_MENU_ENTRIES: readonly NoteMenuEntry[] = [];
