// The page's file service: one upload tracker, publishing into the sync panel's queue view, and
// `addAttachment` reading the note's size and upload queue from the data store.
import type { ServiceClient } from '../data/api';
import type { Records } from '../data/records';
import type { DataStore } from '../data/store';
import { createAddAttachment, type AddAttachment } from './addAttachment';
import type { UploadJournal } from './uploadJournal';
import { createUploadTracker, type UploadTracker } from './uploadTracker';

export interface AttachmentFiles {
  tracker: UploadTracker;
  addAttachment: AddAttachment;
}

const NOTE_QUEUED = `SELECT 1 AS queued FROM ps_crud
  WHERE json_extract(data, '$.op') = 'PUT' AND json_extract(data, '$.type') = 'notes'
    AND json_extract(data, '$.id') = ? LIMIT 1`;

/** Content plus the attachments the service counts (a failed one holds no bytes). */
export function noteBytesIn(records: Pick<Records, 'notes' | 'attachments'>, noteId: string): number {
  const note = records.notes.find((n) => n.id === noteId);
  let bytes = note?.contentBytes ?? 0;
  for (const a of records.attachments) if (a.noteId === noteId && a.status !== 'failed') bytes += a.sizeBytes;
  return bytes;
}

export function createAttachmentFiles(
  store: DataStore,
  client: Pick<ServiceClient, 'post'>,
  journal?: UploadJournal,
): AttachmentFiles {
  const tracker = createUploadTracker({ publish: (uploads) => store.updateStatus({ uploads }), journal });
  const addAttachment = createAddAttachment({
    client,
    tracker,
    noteBytes: (noteId) => noteBytesIn(store.getRecords(), noteId),
    noteQueued: async (noteId) => (await store.db.getAll(NOTE_QUEUED, [noteId])).length > 0,
  });
  return { tracker, addAttachment };
}
