// The note menu's sharing entries: open the share dialog, and leave a note shared with the user.
import type { Note } from '../../data/records';
import { removeShare } from '../../sharing/api';
import { addressAfterLeaving, ownShare, roleOnTarget } from '../../sharing/people';
import type { NoteMenuContext, NoteMenuEntry } from '../frame/slots';
import { serviceMessage } from './serviceMessage';

/** The address that opens the share dialog over the note: the current page when it shows it. */
export function shareAddress(noteId: string, pathname: string, search: string): string {
  if (pathname.endsWith(`/${encodeURIComponent(noteId)}`)) {
    const query = new URLSearchParams(search);
    query.set('share', '1');
    return `${pathname}?${query.toString()}`;
  }
  return `/notes/${encodeURIComponent(noteId)}?share=1`;
}

export const SHARE_NOTE_ENTRY: NoteMenuEntry = {
  id: 'share',
  after: 'history',
  label: (note, c) => (roleOnTarget(c.records, c.userId, 'note', note.id) === null ? null : c.t('share.action')),
  run: (note, c) => c.navigate(shareAddress(note.id, c.pathname, c.search)),
};

export function leave(note: Note, c: NoteMenuContext): void {
  const share = ownShare(c.records.shares, 'note', note.id, c.userId);
  if (!share) return;
  // Where to go is settled now: once the share is gone the note leaves the replica.
  const back = addressAfterLeaving('note', note.id, c.pathname, c.search);
  removeShare(c.account, share.id).then(
    () => {
      c.toast(c.t('share.leftNote'));
      if (back !== null) c.navigate(back);
    },
    (e: unknown) => c.toast(serviceMessage(e, c.t('error.generic'))),
  );
}

export const LEAVE_NOTE_ENTRY: NoteMenuEntry = {
  id: 'leave',
  after: 'print',
  label: (note, c) => (ownShare(c.records.shares, 'note', note.id, c.userId)?.status === 'accepted' ? c.t('share.leaveNote') : null),
  run: leave,
};
