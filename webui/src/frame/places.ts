// Where the things a user can open live: notes, notebooks, stacks, tags and saved searches as
// addresses, and shortcuts and shares turned into rows that name their target.
import { isSharedWithUser, type Records, type Shortcut } from '../data/records';

const enc = encodeURIComponent;

export const noteAddress = (id: string) => `/notes/${enc(id)}`;
export const notebookAddress = (id: string) => `/notebooks/${enc(id)}`;
export const stackAddress = (stack: string) => `/stacks/${enc(stack)}`;
export const tagAddress = (id: string) => `/tags/${enc(id)}`;
export const searchAddress = (query: string) => `/search?q=${enc(query)}`;

export type PlaceKind = 'note' | 'notebook' | 'stack' | 'tag' | 'search';

export interface ShortcutRow {
  shortcut: Shortcut;
  kind: PlaceKind;
  /** The target's name; null when it is not (or no longer) on this device. */
  label: string | null;
  address: string | null;
}

export function shortcutRows(records: Pick<Records, 'shortcuts' | 'notes' | 'notebooks' | 'tags' | 'savedSearches'>): ShortcutRow[] {
  const notes = new Map(records.notes.map((n) => [n.id, n]));
  const notebooks = new Map(records.notebooks.map((n) => [n.id, n]));
  const tags = new Map(records.tags.map((t) => [t.id, t]));
  const searches = new Map(records.savedSearches.map((s) => [s.id, s]));
  const stacks = new Set(records.notebooks.map((n) => n.stack).filter((s): s is string => !!s));
  return records.shortcuts.map((shortcut): ShortcutRow => {
    const { target } = shortcut;
    switch (target.kind) {
      case 'note': {
        const note = notes.get(target.id);
        const live = note && note.trashedAt === null;
        return { shortcut, kind: 'note', label: live ? note.title : null, address: live ? noteAddress(note.id) : null };
      }
      case 'notebook': {
        const nb = notebooks.get(target.id);
        return { shortcut, kind: 'notebook', label: nb?.name ?? null, address: nb ? notebookAddress(nb.id) : null };
      }
      case 'tag': {
        const tag = tags.get(target.id);
        return { shortcut, kind: 'tag', label: tag?.name ?? null, address: tag ? tagAddress(tag.id) : null };
      }
      case 'search': {
        const search = searches.get(target.id);
        return { shortcut, kind: 'search', label: search?.name ?? null, address: search ? searchAddress(search.query) : null };
      }
      case 'stack': {
        const known = stacks.has(target.name);
        return { shortcut, kind: 'stack', label: known ? target.name : null, address: known ? stackAddress(target.name) : null };
      }
    }
  });
}

export interface SharedRow {
  shareId: string;
  kind: 'note' | 'notebook';
  targetId: string;
  /** Null while the item has not arrived on this device. */
  label: string | null;
  role: string;
  address: string;
}

/** Items shared with the user (accepted shares of others), notebooks first, then by name. */
export function sharedRows(records: Pick<Records, 'shares' | 'notes' | 'notebooks'>, userId: string, collator: Intl.Collator): SharedRow[] {
  const notes = new Map(records.notes.map((n) => [n.id, n]));
  const notebooks = new Map(records.notebooks.map((n) => [n.id, n]));
  const rows: SharedRow[] = [];
  for (const share of records.shares) {
    if (!isSharedWithUser(share, userId)) continue;
    if (share.targetType === 'note') {
      const note = notes.get(share.targetId);
      if (note?.trashedAt) continue;
      rows.push({ shareId: share.id, kind: 'note', targetId: share.targetId, label: note ? note.title : null, role: share.role, address: noteAddress(share.targetId) });
    } else {
      const nb = notebooks.get(share.targetId);
      rows.push({ shareId: share.id, kind: 'notebook', targetId: share.targetId, label: nb?.name ?? null, role: share.role, address: notebookAddress(share.targetId) });
    }
  }
  return rows.sort((a, b) => (a.kind === b.kind ? collator.compare(a.label ?? '', b.label ?? '') : a.kind === 'notebook' ? -1 : 1));
}
