// Public face of the data layer for screens and start-up. The sync client itself is loaded
// only by openLocalDatabase (dynamic import), so importing this module stays light.
export { createDataStore, type DataStore, type DataStoreOptions } from './store';
export { openLocalDatabase, databaseFileName, type StoreDatabase } from './database';
export { ValidationError, type ValidationField } from './errors';
export { useSnapshot } from './useSnapshot';
export {
  noteRole,
  notebookRole,
  isSharedWithUser,
  type AccessRole,
  type Attachment,
  type JsonValue,
  type Note,
  type Notebook,
  type NoteTag,
  type Preferences,
  type Profile,
  type Records,
  type Reminder,
  type SavedSearch,
  type SessionUser,
  type Share,
  type Shortcut,
  type ShortcutTarget,
  type Tag,
  type Usage,
} from './records';
export type { NoteEvent } from './events';
export type { QueueView, Snapshot, SyncState } from './snapshot';
export type { CreateNoteOptions, WriteOperations } from './writes';
