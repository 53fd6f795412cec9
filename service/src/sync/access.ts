import type { Row } from '../tables.js';
import type { DataStore } from './store.js';

export type Role = 'owner' | 'full' | 'edit' | 'view';
const STRENGTH: Record<Role, number> = { view: 1, edit: 2, full: 3, owner: 4 };

export function atLeast(role: Role | null, wanted: Role): boolean {
  return role !== null && STRENGTH[role] >= STRENGTH[wanted];
}

function shareRole(value: unknown): Role {
  return value === 'edit' || value === 'full' ? value : 'view';
}

function strongest(roles: Role[]): Role | null {
  let best: Role | null = null;
  for (const r of roles) if (best === null || STRENGTH[r] > STRENGTH[best]) best = r;
  return best;
}

function acceptedRoles(store: DataStore, table: 'notebook_shares' | 'note_shares', column: string, target: string, userId: string): Role[] {
  return store
    .where(table, column, target)
    .filter((s) => s.recipient_id === userId && s.status === 'accepted' && s.owner_id !== userId)
    .map((s) => shareRole(s.role));
}

export function notebookRole(store: DataStore, userId: string, notebook: Row): Role | null {
  if (notebook.owner_id === userId) return 'owner';
  return strongest(acceptedRoles(store, 'notebook_shares', 'notebook_id', notebook.id, userId));
}

/** The user's role on a note: owner, else the stronger of a share on the note and one on its notebook. */
export function noteRole(store: DataStore, userId: string, note: Row): Role | null {
  if (note.owner_id === userId) return 'owner';
  const roles = acceptedRoles(store, 'note_shares', 'note_id', note.id, userId);
  if (typeof note.notebook_id === 'string')
    roles.push(...acceptedRoles(store, 'notebook_shares', 'notebook_id', note.notebook_id, userId));
  return strongest(roles);
}
