/**
 * A notebook of 2,000 notes shared with a second account that is connected in headless Chromium:
 * the time from accepting the invitation to the last shared note being in that account's replica,
 * against the same account's initial sync of 2,000 notes of its own, in the same run.
 * Usage: bench/service-share-sync.sh [notes] (default 2000). ROUNDS (default 3) fresh services;
 * prints each round and the median ratio (shared / own).
 */
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startService } from '../src/service.js';
import { hashPassword, uuid } from '../src/secrets.js';
import type { DataStore } from '../src/sync/store.js';
import { buildPage, syncInChromium } from './browser.js';

const NOTES = Number(process.argv[2] ?? 2000);
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const TEXT = 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore. ';

/** A notebook of `NOTES` notes (each with one update row) owned by `owner`. */
function seedNotebook(store: DataStore, owner: string, now: string): string {
  const notebook = uuid();
  store.upsert('notebooks', { id: notebook, owner_id: owner, name: 'Shared', is_default: 0, created_by: owner, created_at: now, updated_at: now });
  for (let i = 0; i < NOTES; i++) {
    const id = uuid();
    store.upsert('notes', {
      id, owner_id: owner, notebook_id: notebook, title: `Note ${i}`, snippet: TEXT.slice(0, 80), plain_text: TEXT.repeat(3),
      content_bytes: 400, word_count: 45, char_count: 300, has_todo_open: 0, has_todo_done: 0, has_encrypted: 0, source: 'app',
      is_template: 0, created_by: owner, updated_by: owner, created_at: now, updated_at: now, events: '[]',
    });
    store.upsert('note_updates', {
      id: uuid(), note_id: id, owner_id: owner, update_b64: Buffer.from(TEXT.repeat(3)).toString('base64'), created_by: owner, created_at: now,
    });
  }
  return notebook;
}

async function round(pageDir: string): Promise<{ ownMs: number; sharedMs: number }> {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'fq-bench-'));
  const svc = await startService({
    dataDir, notesPort: 0, syncPort: 0, downloadsDir: path.join(dataDir, 'downloads'), confirmEmail: false,
    syncTokenTtlSeconds: 3600, keepaliveSeconds: 20, quiet: true,
  });
  try {
    const { store, accounts, db } = svc.app;
    const hash = await hashPassword('bench-password');
    const owner = accounts.createUser({ email: 'owner@example.test', name: 'Owner', passwordHash: hash, confirmed: true });
    const second = accounts.createUser({ email: 'second@example.test', name: 'Second', passwordHash: hash, confirmed: true });
    const now = new Date().toISOString();
    let shared = '';
    db.transaction(() => store.batch(() => {
      shared = seedNotebook(store, owner.id, now);
      seedNotebook(store, second.id, now);
    }))();

    const call = async (session: string, method: string, p: string, body?: unknown) => {
      const r = await fetch(svc.notesUrl + p, {
        method, headers: { authorization: `Bearer ${session}`, 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      if (!r.ok) throw new Error(`${method} ${p}: ${r.status}`);
      return r;
    };
    const ownerSession = accounts.startSession(owner.id);
    const secondSession = accounts.startSession(second.id);
    await call(ownerSession, 'POST', '/api/shares', { target_type: 'notebook', target_id: shared, email: second.email, role: 'edit' });
    const invite = new URL(svc.app.outbox.read().at(-1)!.link!).pathname;
    const device = uuid();
    await call(secondSession, 'POST', '/api/devices', { id: device, name: 'Bench', platform: 'linux' });
    const cred = (await (await call(secondSession, 'GET', `/api/powersync/token?device=${device}`)).json()) as Record<string, string>;

    let acceptedAt = 0;
    const own = store.subscriptions(second.id).length;
    if (own !== 1) throw new Error('the second account sees shared buckets before accepting');
    const result = await syncInChromium(pageDir, cred.endpoint!, cred.token!, false, 'opfs', {
      query: { waitNotes: String(NOTES * 2) },
      async meanwhile(page) {
        await page.waitForFunction(() => window.benchReady === true, undefined, { timeout: 300_000, polling: 20 });
        acceptedAt = Date.now();
        await call(secondSession, 'GET', invite);
      },
    });
    if (result.error) throw new Error(result.error);
    if (result.perTable?.notes !== NOTES) throw new Error(`own sync brought ${result.perTable?.notes} notes`);
    return { ownMs: result.ms!, sharedMs: result.reachedAt! - acceptedAt };
  } finally {
    await svc.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 === 1 ? s[(s.length - 1) / 2]! : (s[s.length / 2 - 1]! + s[s.length / 2]!) / 2;
}

const pageDir = fs.mkdtempSync(path.join(os.tmpdir(), 'fq-bench-page-'));
const outDir = path.join(pageDir, 'page');
try {
  await buildPage(outDir);
  const ratios: number[] = [];
  for (let r = 0; r < ROUNDS; r++) {
    const { ownMs, sharedMs } = await round(outDir);
    ratios.push(sharedMs / ownMs);
    console.log(
      `round ${r + 1}: own initial sync of ${NOTES} notes ${Math.round(ownMs)} ms; shared notebook of ${NOTES} notes after accepting ${Math.round(sharedMs)} ms; ratio ${ratios.at(-1)!.toFixed(3)}`,
    );
  }
  console.log(`median ratio (shared / own): ${median(ratios).toFixed(3)} over ${ROUNDS} rounds`);
  console.log(`load average at the end: ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
} finally {
  fs.rmSync(pageDir, { recursive: true, force: true });
}
