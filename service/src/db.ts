import Database from 'better-sqlite3';
import { TABLE_NAMES, tableDdl } from './tables.js';

export type Db = Database.Database;

const SERVICE_SCHEMA = `
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  password_hash TEXT,
  email_confirmed INTEGER NOT NULL DEFAULT 1,
  totp_secret TEXT,
  totp_pending TEXT,
  totp_last_step INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  token_hash TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL,
  authenticated_at TEXT NOT NULL,
  ended_at TEXT,
  end_reason TEXT
);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS mfa_challenges (
  hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  next TEXT
);
CREATE TABLE IF NOT EXISTS mfa_trust (
  hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS recovery_codes (
  user_id TEXT NOT NULL,
  hash TEXT NOT NULL,
  PRIMARY KEY (user_id, hash)
);
CREATE TABLE IF NOT EXISTS mail_tokens (
  hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS oauth_flows (
  hash TEXT PRIMARY KEY,
  provider TEXT NOT NULL,
  challenge TEXT NOT NULL,
  intent TEXT NOT NULL,
  next TEXT,
  user_id TEXT,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS oauth_codes (
  hash TEXT PRIMARY KEY,
  provider TEXT NOT NULL,
  subject TEXT NOT NULL,
  email TEXT NOT NULL,
  verified INTEGER NOT NULL,
  challenge TEXT NOT NULL,
  intent TEXT NOT NULL,
  next TEXT,
  user_id TEXT,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS identities (
  provider TEXT NOT NULL,
  subject TEXT NOT NULL,
  user_id TEXT NOT NULL,
  email TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (provider, subject)
);
CREATE TABLE IF NOT EXISTS devices (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  name TEXT NOT NULL,
  platform TEXT NOT NULL,
  created_at TEXT NOT NULL,
  last_seen_at TEXT NOT NULL,
  session_id TEXT,
  revoked_at TEXT
);
CREATE INDEX IF NOT EXISTS devices_user ON devices(user_id);
CREATE TABLE IF NOT EXISTS sync_tokens (
  hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  session_id TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS write_checkpoints (
  user_id TEXT NOT NULL,
  client_id TEXT NOT NULL,
  value INTEGER NOT NULL,
  PRIMARY KEY (user_id, client_id)
);
CREATE TABLE IF NOT EXISTS upload_tokens (
  hash TEXT PRIMARY KEY,
  attachment_id TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS attachment_uploads (
  attachment_id TEXT PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS attachments_gone (
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL,
  gone_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS buckets (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  target TEXT NOT NULL,
  checksum INTEGER NOT NULL DEFAULT 0,
  op_count INTEGER NOT NULL DEFAULT 0,
  last_op_id INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS buckets_target ON buckets(kind, target);
CREATE TABLE IF NOT EXISTS ops (
  op_id INTEGER PRIMARY KEY AUTOINCREMENT,
  bucket_id INTEGER NOT NULL,
  op TEXT NOT NULL,
  object_type TEXT NOT NULL,
  object_id TEXT NOT NULL,
  data TEXT,
  checksum INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS ops_bucket ON ops(bucket_id, op_id);
CREATE INDEX IF NOT EXISTS ops_live ON ops(bucket_id, object_type, object_id) WHERE op <> 'MOVE';
CREATE TABLE IF NOT EXISTS applied_uploads (
  user_id TEXT NOT NULL,
  upload_id TEXT NOT NULL,
  device TEXT NOT NULL,
  digest TEXT NOT NULL,
  answer TEXT NOT NULL,
  applied_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, upload_id)
);
CREATE INDEX IF NOT EXISTS applied_uploads_device ON applied_uploads(user_id, device, applied_at);
CREATE TABLE IF NOT EXISTS tag_merges (
  from_id TEXT PRIMARY KEY,
  into_id TEXT NOT NULL,
  owner_id TEXT NOT NULL,
  merged_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS tag_merges_into ON tag_merges(into_id);
`;

const SYNCED_INDEXES = `
CREATE INDEX IF NOT EXISTS notebooks_owner ON notebooks(owner_id);
CREATE INDEX IF NOT EXISTS notes_owner ON notes(owner_id);
CREATE INDEX IF NOT EXISTS notes_notebook ON notes(notebook_id);
CREATE INDEX IF NOT EXISTS note_updates_note ON note_updates(note_id);
CREATE INDEX IF NOT EXISTS note_tags_note ON note_tags(note_id);
CREATE INDEX IF NOT EXISTS note_tags_tag ON note_tags(tag_id);
CREATE INDEX IF NOT EXISTS tags_owner ON tags(owner_id);
CREATE INDEX IF NOT EXISTS tags_parent ON tags(parent_id);
CREATE INDEX IF NOT EXISTS attachments_note ON attachments(note_id);
CREATE INDEX IF NOT EXISTS attachments_sha ON attachments(sha256);
CREATE INDEX IF NOT EXISTS shortcuts_owner ON shortcuts(owner_id);
CREATE INDEX IF NOT EXISTS notebook_shares_target ON notebook_shares(notebook_id);
CREATE INDEX IF NOT EXISTS notebook_shares_recipient ON notebook_shares(recipient_id);
CREATE INDEX IF NOT EXISTS note_shares_target ON note_shares(note_id);
CREATE INDEX IF NOT EXISTS note_shares_recipient ON note_shares(recipient_id);
`;

export function openDb(file: string): Db {
  const db = new Database(file);
  db.pragma('journal_mode = WAL');
  // An upload answered 2xx must survive a power loss: every commit reaches the disk first.
  db.pragma('synchronous = FULL');
  db.pragma('busy_timeout = 5000');
  db.exec(SERVICE_SCHEMA);
  for (const t of TABLE_NAMES) db.exec(tableDdl(t));
  db.exec(SYNCED_INDEXES);
  return db;
}
