// Who has access to a note or notebook, as the replica knows it, and where leaving returns to.
import { noteRole, notebookRole, type AccessRole, type Records, type Share } from '../data/records';
import type { TargetType } from './api';

export interface Person {
  shareId: string;
  email: string;
  role: string;
  pending: boolean;
  /** The row of the user reading the list. */
  self: boolean;
}

/** The shares of one target, people who joined first, then by address. */
export function peopleOf(shares: readonly Share[], type: TargetType, id: string, userId: string): Person[] {
  return shares
    .filter((s) => s.targetType === type && s.targetId === id && s.recipientId !== s.ownerId)
    .map((s) => ({
      shareId: s.id, email: s.recipientEmail, role: s.role, pending: s.status !== 'accepted', self: s.recipientId === userId,
    }))
    .sort((a, b) => Number(a.pending) - Number(b.pending) || a.email.localeCompare(b.email));
}

export function roleOnTarget(records: Pick<Records, 'shares' | 'notes' | 'notebooks'>, userId: string, type: TargetType, id: string): AccessRole | null {
  if (type === 'note') {
    const note = records.notes.find((n) => n.id === id);
    return note ? noteRole(records, userId, note) : null;
  }
  const nb = records.notebooks.find((n) => n.id === id);
  return nb ? notebookRole(records, userId, nb) : null;
}

export const canManage = (role: AccessRole | null) => role === 'owner' || role === 'full';

/** The user's own accepted share on exactly this item, which "Leave" removes. */
export function ownShare(shares: readonly Share[], type: TargetType, id: string, userId: string): Share | undefined {
  return shares.find((s) => s.targetType === type && s.targetId === id && s.recipientId === userId && s.ownerId !== userId);
}

/**
 * Where the page goes after leaving: a notebook being viewed returns to the notebooks; a note
 * returns to the list it was opened from (the address without the note, query kept).
 */
export function addressAfterLeaving(type: TargetType, id: string, pathname: string, search: string): string | null {
  const enc = encodeURIComponent(id);
  if (type === 'notebook') return pathname.startsWith(`/notebooks/${enc}`) ? '/notebooks' : null;
  const suffix = `/${enc}`;
  if (!pathname.endsWith(suffix)) return null;
  const list = pathname.slice(0, -suffix.length);
  return (list === '' ? '/notes' : list) + search.replace(/([?&])share=1(&|$)/, '$1').replace(/[?&]$/, '');
}

/** The outcome the mail's link reports on the shared page, if any. */
export function inviteOutcome(search: string): 'wrong_account' | 'failed' | null {
  const value = new URLSearchParams(search).get('invite');
  if (value === null) return null;
  return value === 'wrong_account' ? 'wrong_account' : 'failed';
}
