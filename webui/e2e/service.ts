// Direct calls to the reference service and reads of its database, for arranging accounts and
// checking what reached the service without going through the page.
import { createHmac } from 'node:crypto';
import path from 'node:path';
import Database from 'better-sqlite3';

let counter = 0;

export function newEmail(tag: string): string {
  counter += 1;
  return `${tag}-${Date.now().toString(36)}-${counter}@fernquill.test`;
}

/** Signs up as a browser would (cookies, not the shell's body); returns the session cookie. */
export async function createAccount(notes: string, email: string, password: string, name = 'Tester'): Promise<string> {
  const answer = await fetch(`${notes}/auth/sign-up`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email, password, name }),
  });
  if (!answer.ok) throw new Error(`sign-up failed: ${answer.status} ${await answer.text()}`);
  const cookie = answer.headers.getSetCookie().find((c) => c.startsWith('fq_session='));
  if (!cookie) throw new Error('no session cookie');
  return cookie.split(';')[0]!;
}

async function call(notes: string, cookie: string, route: string, body: unknown): Promise<Record<string, unknown>> {
  const answer = await fetch(`${notes}${route}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', cookie },
    body: JSON.stringify(body),
  });
  const json = (await answer.json()) as Record<string, unknown>;
  if (!answer.ok) throw new Error(`${route} failed: ${answer.status} ${JSON.stringify(json)}`);
  return json;
}

function base32(text: string): Buffer {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = '';
  for (const c of text.replace(/=+$/, '').toUpperCase()) bits += alphabet.indexOf(c).toString(2).padStart(5, '0');
  const bytes = bits.match(/.{8}/g) ?? [];
  return Buffer.from(bytes.map((b) => parseInt(b, 2)));
}

/** The authenticator's current code (HMAC-SHA1, 6 digits, 30-second steps). */
export function totp(secret: string, now = Date.now()): string {
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(now / 30_000)));
  const mac = createHmac('sha1', base32(secret)).update(counter).digest();
  const offset = mac[mac.length - 1]! & 0xf;
  return String((mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000).padStart(6, '0');
}

/** Turns on the second factor; returns the recovery codes. */
export async function enableSecondFactor(notes: string, cookie: string): Promise<string[]> {
  const setup = await call(notes, cookie, '/auth/totp-setup', {});
  const secret = String(setup.secret);
  const enabled = await call(notes, cookie, '/auth/totp-enable', { code: totp(secret) });
  return enabled.codes as string[];
}

/** A row of a synced table as the service holds it. */
export function serviceRow(serviceData: string, table: 'notes', id: string): Record<string, unknown> | undefined {
  const db = new Database(path.join(serviceData, 'service.db'), { readonly: true, fileMustExist: true });
  try {
    return db.prepare(`SELECT * FROM ${table} WHERE id = ?`).get(id) as Record<string, unknown> | undefined;
  } finally {
    db.close();
  }
}

/** Signs in to the service directly and sends a batch of writes, as a device's upload would. */
export async function uploadAs(notes: string, email: string, ops: unknown[], password = 'correct horse battery'): Promise<void> {
  const signedIn = await fetch(`${notes}/auth/sign-in`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email, password }),
  });
  const cookie = signedIn.headers.getSetCookie().find((c) => c.startsWith('fq_session='))!.split(';')[0]!;
  const answer = await fetch(`${notes}/api/sync/upload`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', cookie },
    body: JSON.stringify({ ops }),
  });
  const body = (await answer.json()) as { rejected?: unknown[] };
  if (!answer.ok || body.rejected?.length) throw new Error(`upload failed: ${answer.status} ${JSON.stringify(body)}`);
}

/** The account's user id and default notebook, as the service keeps them. */
export function accountOf(serviceData: string, address: string): { userId: string; notebookId: string } {
  const db = new Database(path.join(serviceData, 'service.db'), { readonly: true });
  try {
    const user = db.prepare('SELECT id FROM users WHERE email = ?').get(address) as { id: string };
    const notebook = db.prepare('SELECT id FROM notebooks WHERE owner_id = ? AND is_default = 1').get(user.id) as { id: string };
    return { userId: user.id, notebookId: notebook.id };
  } finally {
    db.close();
  }
}
