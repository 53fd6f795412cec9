// The snapshot screens read: the records plus the sync state and queue view, which the
// sync connector fills in (they change without a rebuild of the records).
import type { NoteSummary, Records } from './records';

export type SyncState =
  | { kind: 'synced'; at: Date }
  | { kind: 'syncing'; pending: number }
  | { kind: 'offline' }
  | { kind: 'error'; message: string; code?: string };

export interface QueueFile {
  key: string;
  noteId: string;
  fileName: string;
  sizeBytes: number;
  percent: number;
  state: 'uploading' | 'waiting' | 'failed';
}

export interface QueueError {
  message: string;
  reason: string;
  at: Date;
  retryable: boolean;
}

/** Something the service did with sent changes that the user should know of (not an error). */
export interface QueueNotice {
  message: string;
  at: Date;
}

export interface QueueView {
  lastSyncedAt: Date | null;
  notes: { noteId: string; count: number }[];
  other: { kind: string; count: number }[];
  files: QueueFile[];
  lastError: QueueError | null;
  notice: QueueNotice | null;
}

export interface Snapshot extends Records {
  sync: SyncState;
  queue: QueueView;
  /** Whether `notes` holds the notes table; until then it is empty. */
  notesLoaded: boolean;
  /** Until the notes are loaded: the newest live notes, newest first, once read (null before). */
  notePreview: readonly NoteSummary[] | null;
  /** Whether `notePreview` is the list kept from the last start, not yet read from the database. */
  listCached: boolean;
}

export const INITIAL_SYNC: SyncState = { kind: 'syncing', pending: 0 };

export function emptyQueue(): QueueView {
  return { lastSyncedAt: null, notes: [], other: [], files: [], lastError: null, notice: null };
}
