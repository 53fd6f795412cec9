import type { IncomingMessage } from 'node:http';
import type { Db } from './db.js';
import { nowIso } from './http.js';
import { randomToken, tokenHash, uuid } from './secrets.js';
import type { DataStore } from './sync/store.js';

export interface User {
  id: string;
  email: string;
  name: string;
  password_hash: string | null;
  email_confirmed: number;
  totp_secret: string | null;
  totp_pending: string | null;
  totp_last_step: number;
  created_at: string;
}

export interface Session {
  id: string;
  user_id: string;
  created_at: string;
  authenticated_at: string;
  ended_at: string | null;
  end_reason: string | null;
}

export interface Auth {
  session: Session;
  user: User;
}

export const SESSION_COOKIE = 'fq_session';
export const TRUST_COOKIE = 'fq_trust';

export function cookies(req: IncomingMessage): Map<string, string> {
  const out = new Map<string, string>();
  for (const part of (req.headers.cookie ?? '').split(';')) {
    const i = part.indexOf('=');
    if (i > 0) out.set(part.slice(0, i).trim(), part.slice(i + 1).trim());
  }
  return out;
}

/** The session token a request presents: the shell's bearer header, else a browser's cookie. */
export function presentedToken(req: IncomingMessage): string | undefined {
  const header = req.headers.authorization;
  if (typeof header === 'string') {
    const m = /^Bearer\s+(\S+)\s*$/i.exec(header);
    if (m) return m[1];
  }
  return cookies(req).get(SESSION_COOKIE) || undefined;
}

export function publicUser(u: User): { id: string; email: string; name: string } {
  return { id: u.id, email: u.email, name: u.name };
}

export class Accounts {
  private readonly q;

  constructor(
    private readonly db: Db,
    private readonly store: DataStore,
  ) {
    this.q = {
      userById: db.prepare<[string], User>('SELECT * FROM users WHERE id = ?'),
      userByEmail: db.prepare<[string], User>('SELECT * FROM users WHERE email = ?'),
      insertUser: db.prepare(
        'INSERT INTO users (id, email, name, password_hash, email_confirmed, created_at) VALUES (?, ?, ?, ?, ?, ?)',
      ),
      sessionByHash: db.prepare<[string], Session>('SELECT * FROM sessions WHERE token_hash = ?'),
      sessionById: db.prepare<[string], Session>('SELECT * FROM sessions WHERE id = ?'),
      insertSession: db.prepare(
        'INSERT INTO sessions (id, user_id, token_hash, created_at, authenticated_at) VALUES (?, ?, ?, ?, ?)',
      ),
      endSession: db.prepare('UPDATE sessions SET ended_at = ?, end_reason = ? WHERE id = ? AND ended_at IS NULL'),
      endUserSessions: db.prepare('UPDATE sessions SET ended_at = ?, end_reason = ? WHERE user_id = ? AND ended_at IS NULL'),
      touchAuth: db.prepare('UPDATE sessions SET authenticated_at = ? WHERE id = ?'),
    };
  }

  normalizeEmail(email: string): string {
    return email.trim().toLowerCase();
  }

  userById(id: string): User | undefined {
    return this.q.userById.get(id);
  }

  userByEmail(email: string): User | undefined {
    return this.q.userByEmail.get(this.normalizeEmail(email));
  }

  /** A new account starts with its default notebook and profile row, so the app has somewhere to put notes. */
  createUser(input: { email: string; name: string; passwordHash: string | null; confirmed: boolean }): User {
    const id = uuid();
    const now = nowIso();
    this.db.transaction(() => {
      this.q.insertUser.run(id, this.normalizeEmail(input.email), input.name, input.passwordHash, input.confirmed ? 1 : 0, now);
      const notebook = uuid();
      this.store.upsert('notebooks', {
        id: notebook, owner_id: id, name: 'Inbox', stack: null, is_default: 1, created_by: id,
        created_at: now, updated_at: now,
      });
      this.store.upsert('profiles', { id, display_name: input.name, default_notebook_id: notebook, timezone: null });
    })();
    return this.userById(id)!;
  }

  startSession(userId: string): string {
    const token = randomToken();
    const now = nowIso();
    this.q.insertSession.run(uuid(), userId, tokenHash(token), now, now);
    return token;
  }

  /** The session named by a token, ended or not. */
  sessionOf(token: string | undefined): Session | undefined {
    return token ? this.q.sessionByHash.get(tokenHash(token)) : undefined;
  }

  sessionById(id: string): Session | undefined {
    return this.q.sessionById.get(id);
  }

  authenticate(req: IncomingMessage): Auth | undefined {
    const session = this.sessionOf(presentedToken(req));
    if (!session || session.ended_at !== null) return undefined;
    const user = this.userById(session.user_id);
    return user ? { session, user } : undefined;
  }

  markAuthenticated(sessionId: string): void {
    this.q.touchAuth.run(nowIso(), sessionId);
  }

  endSession(sessionId: string, reason: string): void {
    this.q.endSession.run(nowIso(), reason, sessionId);
    this.store.notify(); // open sync streams re-check their tokens
  }

  endAllSessions(userId: string, reason: string): void {
    this.q.endUserSessions.run(nowIso(), reason, userId);
    this.store.notify();
  }
}
