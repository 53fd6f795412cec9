// Places in the frame that other features fill. Each is a component (or list) that the feature
// replaces here when it lands; until then the frame shows nothing or a plain fallback.
import type { ComponentType } from 'react';
import type { Note } from '../../data/records';

/** Beside the "Calendar" entry: the number of coming events. */
export const CalendarBadge: ComponentType = () => null;

/** The home page's "Coming up" section. */
export const HomeComingUp: ComponentType = () => null;

/** The line about attachments kept for offline use, at the bottom of the sidebar. */
export const OfflineFilesLine: ComponentType = () => null;

/** The search window opened by Mod+K or the sidebar's search field; null while search has not
 *  landed, and the field then leads to the search page. */
export const SearchWindow: ComponentType<{ query: string; onClose(): void }> | null = null;

/** Entries of other features in a note's menu, placed by `after` among the frame's own. */
export interface NoteMenuEntry {
  id: string;
  /** The frame's entry this one follows: "history", "info" (export, PDF), "print" (leave). */
  after: 'history' | 'info' | 'print';
  label(note: Note): string | null;
  run(note: Note): void;
}

export const NOTE_MENU_ENTRIES: readonly NoteMenuEntry[] = [];
