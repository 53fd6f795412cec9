import type { Db } from '../db.js';

// Service-side history of notes; none of it is replicated to devices.
const HISTORY_SCHEMA = `
CREATE TABLE IF NOT EXISTS note_versions (
  id TEXT PRIMARY KEY,
  note_id TEXT NOT NULL,
  title TEXT NOT NULL,
  content_json TEXT NOT NULL,
  content_bytes INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  created_by TEXT,
  edited_by TEXT NOT NULL,
  upto INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS note_versions_note ON note_versions(note_id, upto);
CREATE TABLE IF NOT EXISTS note_marks (
  id TEXT PRIMARY KEY,
  note_id TEXT NOT NULL,
  title TEXT NOT NULL,
  content_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  upto INTEGER NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS note_marks_point ON note_marks(note_id, upto);
CREATE TABLE IF NOT EXISTS note_seen (
  user_id TEXT NOT NULL,
  note_id TEXT NOT NULL,
  mark_id TEXT NOT NULL,
  previous_id TEXT,
  seen_at TEXT NOT NULL,
  PRIMARY KEY (user_id, note_id)
);
CREATE TABLE IF NOT EXISTS note_titles (
  note_id TEXT NOT NULL,
  upto INTEGER NOT NULL,
  title TEXT NOT NULL,
  changed_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS note_titles_note ON note_titles(note_id, upto);
`;

export function openHistorySchema(db: Db): void {
  db.exec(HISTORY_SCHEMA);
}
