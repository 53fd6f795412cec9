// The home page's lists and greeting.
import type { Note } from '../data/records';
import type { TextKey } from '../i18n/texts';

export const RECENT_COUNT = 5;

export function greetingKey(hour: number): TextKey {
  if (hour < 6) return 'greeting.night';
  if (hour < 12) return 'greeting.morning';
  if (hour < 18) return 'greeting.afternoon';
  return 'greeting.evening';
}

const newestFirst = (a: string, b: string) => (a < b ? 1 : a > b ? -1 : 0);

/** The most recently updated live notes, newest first, without sorting all of them. */
export function recentNotes(notes: readonly Note[], count = RECENT_COUNT): Note[] {
  const top: Note[] = [];
  for (const note of notes) {
    if (note.trashedAt !== null) continue;
    if (top.length === count && note.updatedAt <= top[count - 1]!.updatedAt) continue;
    let at = top.length;
    while (at > 0 && top[at - 1]!.updatedAt < note.updatedAt) at--;
    top.splice(at, 0, note);
    if (top.length > count) top.pop();
  }
  return top;
}

/** Pinned live notes, the latest pinned first. */
export function pinnedNotes(notes: readonly Note[]): Note[] {
  return notes
    .filter((n) => n.pinnedAt !== null && n.trashedAt === null)
    .sort((a, b) => newestFirst(a.pinnedAt!, b.pinnedAt!) || newestFirst(a.updatedAt, b.updatedAt));
}

/** Live templates, the latest updated first. */
export function templateNotes(notes: readonly Note[]): Note[] {
  return notes.filter((n) => n.isTemplate && n.trashedAt === null).sort((a, b) => newestFirst(a.updatedAt, b.updatedAt));
}
