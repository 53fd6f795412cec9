// Raw rows as the live queries deliver them, and the query behind each watched table.
// Values are typed loosely on purpose: rows come from other devices and the service, and
// the record builders convert whatever arrives (see records.ts).

export type RawValue = string | number | bigint | boolean | null | undefined;

type RowOf<K extends string> = { readonly id: RawValue } & { readonly [P in K]?: RawValue };

export type NotebookRow = RowOf<
  'owner_id' | 'name' | 'stack' | 'is_default' | 'created_by' | 'created_at' | 'updated_at'
>;
export type NoteRow = RowOf<
  | 'owner_id'
  | 'notebook_id'
  | 'title'
  | 'snippet'
  | 'plain_text'
  | 'word_count'
  | 'char_count'
  | 'content_bytes'
  | 'has_todo_open'
  | 'has_todo_done'
  | 'thumbnail_attachment_id'
  | 'source'
  | 'source_url'
  | 'is_template'
  | 'pinned_at'
  | 'created_at'
  | 'updated_at'
  | 'updated_by'
  | 'trashed_at'
  | 'events'
>;
export type TagRow = RowOf<'owner_id' | 'name' | 'parent_id' | 'created_at' | 'updated_at'>;
export type NoteTagRow = RowOf<'note_id' | 'tag_id' | 'owner_id'>;
export type AttachmentRow = RowOf<
  | 'note_id'
  | 'owner_id'
  | 'sha256'
  | 'mime'
  | 'size_bytes'
  | 'file_name'
  | 'width'
  | 'height'
  | 'is_inline'
  | 'status'
  | 'extracted_text'
  | 'created_at'
>;
export type SavedSearchRow = RowOf<'owner_id' | 'name' | 'query' | 'created_at'>;
export type ShortcutRow = RowOf<
  'owner_id' | 'note_id' | 'notebook_id' | 'tag_id' | 'saved_search_id' | 'stack' | 'position'
>;
export type PreferenceRow = RowOf<'user_id' | 'key' | 'value'>;
export type ProfileRow = RowOf<'display_name' | 'default_notebook_id' | 'timezone'>;
export type NotebookShareRow = RowOf<
  'notebook_id' | 'owner_id' | 'recipient_id' | 'recipient_email' | 'role' | 'status'
>;
export type NoteShareRow = RowOf<
  'note_id' | 'owner_id' | 'recipient_id' | 'recipient_email' | 'role' | 'status'
>;
export type ReminderRow = RowOf<'user_id' | 'note_id' | 'event_id' | 'offset_min' | 'acked_until'>;

/** The latest row list of every watched table. */
export interface RawTables {
  notebooks: readonly NotebookRow[];
  notes: readonly NoteRow[];
  tags: readonly TagRow[];
  note_tags: readonly NoteTagRow[];
  attachments: readonly AttachmentRow[];
  saved_searches: readonly SavedSearchRow[];
  shortcuts: readonly ShortcutRow[];
  preferences: readonly PreferenceRow[];
  profiles: readonly ProfileRow[];
  notebook_shares: readonly NotebookShareRow[];
  note_shares: readonly NoteShareRow[];
  reminders: readonly ReminderRow[];
}

export type WatchedTable = keyof RawTables;

export function emptyTables(): RawTables {
  return {
    notebooks: [],
    notes: [],
    tags: [],
    note_tags: [],
    attachments: [],
    saved_searches: [],
    shortcuts: [],
    preferences: [],
    profiles: [],
    notebook_shares: [],
    note_shares: [],
    reminders: [],
  };
}

// One query per table, each reading only its own table. `note_updates` is not watched as a whole:
// documents read it per open note. Notes come last: on a large account their query takes
// longest, and the small tables should not wait behind it.
export const WATCH_QUERIES: Readonly<Record<WatchedTable, string>> = {
  notebooks: 'SELECT * FROM notebooks',
  profiles: 'SELECT * FROM profiles',
  preferences: 'SELECT * FROM preferences',
  tags: 'SELECT * FROM tags',
  note_tags: 'SELECT * FROM note_tags',
  attachments:
    'SELECT id, note_id, owner_id, sha256, mime, size_bytes, file_name, width, height, ' +
    'is_inline, status, extracted_text, created_at FROM attachments',
  saved_searches: 'SELECT * FROM saved_searches',
  shortcuts: 'SELECT * FROM shortcuts',
  notebook_shares: 'SELECT * FROM notebook_shares',
  note_shares: 'SELECT * FROM note_shares',
  reminders: 'SELECT * FROM reminders',
  notes:
    'SELECT id, owner_id, notebook_id, title, snippet, plain_text, word_count, char_count, ' +
    'content_bytes, has_todo_open, has_todo_done, thumbnail_attachment_id, source, source_url, ' +
    'is_template, pinned_at, created_at, updated_at, updated_by, trashed_at, events FROM notes',
};

/** How many of the newest notes the first list shows before all notes are read: a tall
 *  window full of rows and the rows drawn beyond it. Each row costs a page read. */
export const NOTE_PREVIEW_ROWS = 30;

/**
 * The newest live notes, only what a list row shows. It walks the index on updated_at and
 * stops after the limit, so it reads a few pages where the full notes query reads them all.
 */
export const NOTE_PREVIEW_QUERY =
  'SELECT id, title, snippet, updated_at FROM notes WHERE trashed_at IS NULL ' +
  'ORDER BY updated_at DESC LIMIT ?';
