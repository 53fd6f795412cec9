// What a share points at, and who may do what with it.
import { HttpError } from '../http.js';
import type { Row, TableName } from '../tables.js';
import { atLeast, notebookRole, noteRole, type Role } from '../sync/access.js';
import type { DataStore } from '../sync/store.js';

export type TargetType = 'note' | 'notebook';
export type ShareRole = 'view' | 'edit' | 'full';
export type ShareTable = 'note_shares' | 'notebook_shares';

export const SHARE_TABLE: Record<TargetType, ShareTable> = { note: 'note_shares', notebook: 'notebook_shares' };
export const TARGET_COLUMN: Record<TargetType, 'note_id' | 'notebook_id'> = { note: 'note_id', notebook: 'notebook_id' };
const TARGET_TABLE: Record<TargetType, TableName> = { note: 'notes', notebook: 'notebooks' };

export function isShareRole(value: unknown): value is ShareRole {
  return value === 'view' || value === 'edit' || value === 'full';
}

export function isTargetType(value: unknown): value is TargetType {
  return value === 'note' || value === 'notebook';
}

export interface Target {
  type: TargetType;
  row: Row;
  role: Role | null;
}

export function roleOn(store: DataStore, userId: string, type: TargetType, row: Row): Role | null {
  return type === 'note' ? noteRole(store, userId, row) : notebookRole(store, userId, row);
}

/**
 * The target as the caller may know it. A stranger gets the same 404 for a target that exists as
 * for one that does not, so guessing ids tells nothing.
 */
export function visibleTarget(store: DataStore, userId: string, type: TargetType, id: string): Target {
  const row = store.get(TARGET_TABLE[type], id);
  const role = row ? roleOn(store, userId, type, row) : null;
  if (!row || role === null) throw new HttpError(404, 'not_found');
  return { type, row, role };
}

/** Sharing, changing roles and the link are for the owner and "full" only. */
export function requireManager(target: Target): void {
  if (!atLeast(target.role, 'full')) throw new HttpError(403, 'forbidden');
}

export interface FoundShare {
  table: ShareTable;
  type: TargetType;
  row: Row;
}

export function findShare(store: DataStore, id: string): FoundShare | undefined {
  for (const type of ['note', 'notebook'] as const) {
    const row = store.get(SHARE_TABLE[type], id);
    if (row) return { table: SHARE_TABLE[type], type, row };
  }
  return undefined;
}

export function shareTarget(store: DataStore, share: FoundShare): Row | undefined {
  const id = share.row[TARGET_COLUMN[share.type]];
  return typeof id === 'string' ? store.get(TARGET_TABLE[share.type], id) : undefined;
}

export function targetName(type: TargetType, row: Row): string {
  const text = type === 'note' ? row.title : row.name;
  return typeof text === 'string' ? text : '';
}
