// The local replica's tables. Names, columns (in this order) and indexes are what the sync
// service streams into and reads back from the upload queue, so they change only together
// with the service. `id` (text) is implicit in every table.
import { Schema, Table, column } from '@powersync/common';

const { text, integer } = column;

export const notebooks = new Table(
  {
    owner_id: text,
    name: text,
    stack: text,
    is_default: integer,
    created_by: text,
    created_at: text,
    updated_at: text,
  },
  { indexes: { owner: ['owner_id'] } },
);

export const notes = new Table(
  {
    owner_id: text,
    notebook_id: text,
    title: text,
    snippet: text,
    plain_text: text,
    content_bytes: integer,
    word_count: integer,
    char_count: integer,
    has_todo_open: integer,
    has_todo_done: integer,
    has_encrypted: integer,
    thumbnail_attachment_id: text,
    source: text,
    source_url: text,
    author: text,
    is_template: integer,
    pinned_at: text,
    created_by: text,
    updated_by: text,
    created_at: text,
    updated_at: text,
    trashed_at: text,
    events: text,
  },
  { indexes: { notebook: ['notebook_id'], updated: ['updated_at'] } },
);

export const note_updates = new Table(
  {
    note_id: text,
    owner_id: text,
    update_b64: text,
    created_by: text,
    created_at: text,
  },
  { indexes: { note: ['note_id'] } },
);

export const tags = new Table({
  owner_id: text,
  name: text,
  parent_id: text,
  created_at: text,
  updated_at: text,
});

export const note_tags = new Table(
  { note_id: text, tag_id: text, owner_id: text },
  { indexes: { note: ['note_id'], tag: ['tag_id'] } },
);

export const attachments = new Table(
  {
    note_id: text,
    owner_id: text,
    sha256: text,
    mime: text,
    size_bytes: integer,
    file_name: text,
    width: integer,
    height: integer,
    is_inline: integer,
    status: text,
    extract_status: text,
    extracted_text: text,
    created_at: text,
  },
  { indexes: { note: ['note_id'] } },
);

export const saved_searches = new Table({
  owner_id: text,
  name: text,
  query: text,
  created_at: text,
});

export const shortcuts = new Table({
  owner_id: text,
  note_id: text,
  notebook_id: text,
  tag_id: text,
  saved_search_id: text,
  stack: text,
  position: integer,
});

export const preferences = new Table({ user_id: text, key: text, value: text });

export const profiles = new Table({ display_name: text, default_notebook_id: text, timezone: text });

export const notebook_shares = new Table({
  notebook_id: text,
  owner_id: text,
  recipient_id: text,
  recipient_email: text,
  role: text,
  status: text,
});

export const note_shares = new Table({
  note_id: text,
  owner_id: text,
  recipient_id: text,
  recipient_email: text,
  role: text,
  status: text,
});

export const reminders = new Table(
  { user_id: text, note_id: text, event_id: text, offset_min: integer, acked_until: text },
  { indexes: { note: ['note_id'] } },
);

export const appSchema = new Schema({
  notebooks,
  notes,
  note_updates,
  tags,
  note_tags,
  attachments,
  saved_searches,
  shortcuts,
  preferences,
  profiles,
  notebook_shares,
  note_shares,
  reminders,
});

export type AppSchema = typeof appSchema;
