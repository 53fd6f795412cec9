import type { Db } from '../db.js';

// Service-side records of sharing; none of them is replicated to devices (the shares are).
const SHARING_SCHEMA = `
CREATE TABLE IF NOT EXISTS share_invites (
  hash TEXT PRIMARY KEY,
  share_table TEXT NOT NULL,
  share_id TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS share_invites_share ON share_invites(share_id);
CREATE TABLE IF NOT EXISTS note_links (
  note_id TEXT PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  token TEXT NOT NULL,
  mode TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS access_requests (
  id TEXT PRIMARY KEY,
  note_id TEXT NOT NULL,
  requester_id TEXT NOT NULL,
  requester_email TEXT NOT NULL,
  message TEXT,
  status TEXT NOT NULL,
  created_at TEXT NOT NULL,
  resolved_at TEXT
);
CREATE INDEX IF NOT EXISTS access_requests_note ON access_requests(note_id, requester_id);
CREATE INDEX IF NOT EXISTS access_requests_requester ON access_requests(requester_id, created_at);
`;

export function openSharingSchema(db: Db): void {
  db.exec(SHARING_SCHEMA);
}
