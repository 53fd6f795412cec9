import type { Db } from '../db.js';

const TRANSFER_SCHEMA = `
CREATE TABLE IF NOT EXISTS transfers (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  status TEXT NOT NULL,
  progress INTEGER NOT NULL DEFAULT 0,
  file_name TEXT,
  scope TEXT NOT NULL DEFAULT '{}',
  input_key TEXT,
  lang TEXT NOT NULL DEFAULT 'en',
  stats TEXT NOT NULL DEFAULT '{}',
  error TEXT,
  output_file TEXT,
  attempts INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  finished_at TEXT,
  expires_at TEXT
);
CREATE INDEX IF NOT EXISTS transfers_user ON transfers(user_id, created_at);
CREATE INDEX IF NOT EXISTS transfers_status ON transfers(status);
CREATE TABLE IF NOT EXISTS transfer_uploads (
  input_key TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  token_hash TEXT NOT NULL,
  size INTEGER NOT NULL,
  file_name TEXT NOT NULL,
  received INTEGER NOT NULL DEFAULT 0,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS transfer_rows (
  transfer_id TEXT NOT NULL,
  tbl TEXT NOT NULL,
  row_id TEXT NOT NULL,
  PRIMARY KEY (transfer_id, tbl, row_id)
);
`;

export function openTransferSchema(db: Db): void {
  db.exec(TRANSFER_SCHEMA);
}
