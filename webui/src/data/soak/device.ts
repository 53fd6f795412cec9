// One installation of the app for the two-device run: a replica on the sync client's Node
// build, the data store with its write operations, the connector, and a shell stand-in that
// adds the session to every call (as the desktop shell does) and sends it over the device's
// own, faulty, network. Every operation it makes is written to its journal.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { PowerSyncDatabase } from '@powersync/node';
import { Agent, fetch as undiciFetch } from 'undici';
import * as Y from 'yjs';
import { createServiceClient } from '../api';
import { base64ToBytes, bytesToBase64 } from '../base64';
import { createConnector, type MovedEntry, type RejectedEntry } from '../connector';
import { deviceIdentity } from '../device';
import { ValidationError } from '../errors';
import { appSchema } from '../schema';
import { createDataStore, type DataStore } from '../store';
import type { DeviceNetwork } from './faults';
import type { Rows } from './service';

export type Random = () => number;

/** A column value this device replaced, as it saw it just before. */
export interface Overwrite {
  table: string;
  id: string;
  column: string;
  before: string;
  after: string | null;
}

/** What a device did and what it was told. */
export interface Journal {
  ops: number;
  /** Operations the app's own rules refused at once, with their message shown to the user. */
  refusedLocally: number;
  /** Rows created ("table/id" → the columns sent) and rows deleted ("table/id"), as uploaded. */
  created: Map<string, Record<string, unknown>>;
  deleted: Set<string>;
  /** Tags taken off notes ("note/tag"): by removing the tag from the note, or deleting the tag. */
  unlinked: Set<string>;
  /** What the service reported as refused ("table/id" → code), as the sync panel shows it. */
  refused: Map<string, string>;
  moved: MovedEntry[];
  overwrites: Overwrite[];
  /** Values this device replaced that later showed on it again ("table/id.column = value"). */
  comebacks: string[];
  /** Text typed into notes: the unique piece and the note. */
  edits: { noteId: string; token: string; updateId: string }[];
}

export const TEXT = 'text';
const TAG_NAMES = ['work', 'home', 'ideas', 'reading', 'todo', 'travel'];

function pick<T>(random: Random, list: readonly T[]): T | undefined {
  return list.length === 0 ? undefined : list[Math.floor(random() * list.length)];
}

/** Mostly one of a few rows both devices favour (by id), as people keep coming back to the
 *  same notes; so that the two devices often change the same row. */
function pickHot<T extends { id: string }>(random: Random, list: readonly T[]): T | undefined {
  if (random() < 0.4) return pick(random, list);
  return pick(random, [...list].sort((a, b) => a.id.localeCompare(b.id)).slice(0, 4));
}

function spell(random: Random, name: string): string {
  return random() < 0.3 ? name.toUpperCase() : random() < 0.5 ? name[0]!.toUpperCase() + name.slice(1) : name;
}

/** The text of a note's document from a list of its updates. */
export function documentText(updates: readonly { update_b64: string | null }[]): string {
  const doc = new Y.Doc();
  for (const u of updates) if (u.update_b64) Y.applyUpdate(doc, base64ToBytes(u.update_b64));
  const text = doc.getText(TEXT).toString();
  const pending = doc.store.pendingStructs !== null;
  doc.destroy();
  return pending ? `${text} (waiting for missing updates)` : text;
}

export class SoakDevice {
  readonly journal: Journal = {
    ops: 0, refusedLocally: 0, created: new Map(), deleted: new Set(), unlinked: new Set(), refused: new Map(), moved: [], overwrites: [],
    edits: [], comebacks: [],
  };
  /** "table/id.column" → values this device replaced there, and whether the replacement has
   *  shown in its records yet (only then is seeing the old value again a fault). */
  private readonly replaced = new Map<string, Map<string, boolean>>();
  readonly syncErrors: string[] = [];
  private store!: DataStore;
  private db!: PowerSyncDatabase;
  private readonly dir = mkdtempSync(path.join(tmpdir(), 'fq-soak-device-'));
  private counter = 0;
  private lastTime = 0;

  constructor(
    readonly name: string,
    private readonly parity: 0 | 1,
    private readonly user: { id: string; email: string },
    private readonly session: string,
    private readonly net: DeviceNetwork,
    private readonly ca: Buffer,
  ) {}

  /** Unique times across both devices (one uses even milliseconds, the other odd), so that every
   *  written time tells which write it came from. */
  private now(): Date {
    let t = Math.max(Date.now(), this.lastTime + 1);
    if (t % 2 !== this.parity) t += 1;
    this.lastTime = t;
    return new Date(t);
  }

  async open(): Promise<void> {
    const agent = new Agent({ connect: { ca: this.ca } });
    // The sync stream goes over this device's network to the service's sync listener.
    const syncFetch = ((url: string, init: RequestInit) => {
      const target = new URL(url);
      const via = new URL(this.net.sync);
      target.port = via.port;
      return undiciFetch(target, { ...(init as object), dispatcher: agent });
    }) as unknown as typeof fetch;
    this.db = new PowerSyncDatabase({
      schema: appSchema,
      database: { dbFilename: `replica-${this.name}.db`, dbLocation: this.dir },
      remoteOptions: { customFetch: syncFetch },
      logger: { log: (r) => void (r.level >= 40 && this.syncErrors.push(`${r.message} ${String(r.error ?? '')}`)) },
    });
    await this.db.init();
    this.store = createDataStore({
      db: this.db,
      user: this.user,
      now: () => this.now(),
      notebookWaitMs: 2_000,
      noteWaitMs: 10_000,
      throttleMs: 20,
    });
    const client = createServiceClient('sync', { fetch: (input, init) => this.shell(String(input), init ?? {}), language: () => 'en' });
    const storage = new Map<string, string>();
    const device = deviceIdentity(
      this.user.id,
      { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v), removeItem: (k) => void storage.delete(k) },
      'X11; Linux x86_64',
    );
    const connector = createConnector({
      client,
      device,
      control: {
        fatal: (e) => this.syncErrors.push(`fatal ${e.status}`),
        rejected: (entries: readonly RejectedEntry[]) => {
          for (const e of entries) this.journal.refused.set(`${e.type}/${e.id ?? ''}`, e.code);
        },
        moved: (entries) => void this.journal.moved.push(...entries),
      },
      log: { warn: () => {} },
    });
    void this.db.connect(connector, { retryDelayMs: 300, crudUploadThrottleMs: 50 }).catch((e: unknown) => this.syncErrors.push(String(e)));
  }

  /** Resolves once the first sync brought the account's notebooks. */
  async ready(): Promise<void> {
    const ok = await this.store.waitFor((r) => (r.notebooks.length > 0 ? true : undefined), 60_000);
    if (!ok) throw new Error(`${this.name} did not receive the account's notebooks: ${this.syncErrors.slice(-3).join(' | ')}`);
  }

  /** The desktop shell's part: the session goes on every call, and the call over this device's network. */
  private async shell(url: string, init: RequestInit): Promise<Response> {
    if (url === '/api/sync/upload' && typeof init.body === 'string') {
      const { ops } = JSON.parse(init.body) as { ops: { op: string; type: string; id: string; data?: Record<string, unknown> }[] };
      for (const op of ops) {
        if (op.op === 'PUT') this.journal.created.set(`${op.type}/${op.id}`, op.data ?? {});
        if (op.op === 'DELETE') this.journal.deleted.add(`${op.type}/${op.id}`);
      }
    }
    const headers = { ...(init.headers as Record<string, string>), authorization: `Bearer ${this.session}` };
    const { credentials: _credentials, ...rest } = init;
    return fetch(this.net.notes + url, { ...rest, headers });
  }

  private unique(kind: string): string {
    this.counter += 1;
    return `${kind} ${this.name}${this.counter}`;
  }

  /** One random operation, as a person would make it through the screens. */
  async step(random: Random): Promise<void> {
    const ops = this.store;
    const r = this.store.getRecords();
    const note = pickHot(random, r.notes);
    const notebook = pickHot(random, r.notebooks);
    const tag = pick(random, r.tags);
    this.watchComebacks();
    const overwrite = (table: string, id: string, column: string, before: string | null, after: string | null) => {
      if (before === null || before === '' || before === after) return;
      this.journal.overwrites.push({ table, id, column, before, after });
      const key = `${table}/${id}.${column}`;
      this.replaced.set(key, (this.replaced.get(key) ?? new Map()).set(before, false));
    };
    const roll = random() * 100;
    this.journal.ops += 1;
    try {
      if (roll < 12) {
        await ops.createNote({ notebookId: notebook?.id ?? null, title: this.unique('Note') });
      } else if (roll < 24 && note) {
        const title = this.unique('Title');
        overwrite('notes', note.id, 'title', note.title, title);
        await ops.renameNote(note.id, title);
      } else if (roll < 42 && note) {
        await this.type(note.id, note.ownerId, random);
      } else if (roll < 47 && note && notebook) {
        await ops.moveNote(note.id, notebook.id);
      } else if (roll < 51 && note) {
        const on = note.pinnedAt === null;
        overwrite('notes', note.id, 'pinned_at', note.pinnedAt, on ? 'set' : null);
        await ops.setPinned(note.id, on);
      } else if (roll < 56 && note && note.trashedAt === null) {
        await ops.trashNote(note.id);
      } else if (roll < 59 && note && note.trashedAt !== null) {
        overwrite('notes', note.id, 'trashed_at', note.trashedAt, null);
        await ops.restoreNote(note.id);
      } else if (roll < 62 && note && note.trashedAt !== null) {
        await ops.deleteNoteForever(note.id);
      } else if (roll < 66) {
        await ops.createNotebook(this.unique('Notebook'));
      } else if (roll < 69 && notebook) {
        const name = this.unique('Notebook');
        overwrite('notebooks', notebook.id, 'name', notebook.name, name);
        await ops.renameNotebook(notebook.id, name);
      } else if (roll < 72 && notebook) {
        await ops.setDefaultNotebook(notebook.id);
      } else if (roll < 76 && notebook) {
        await ops.deleteNotebook(notebook.id);
      } else if (roll < 85) {
        const ids = r.notes.filter(() => random() < 0.2).map((n) => n.id);
        if (note) ids.push(note.id);
        if (ids.length > 0) await ops.addTagToNotes(ids, spell(random, pick(random, TAG_NAMES)!));
      } else if (roll < 88 && note) {
        const link = pick(random, r.noteTags.filter((l) => l.noteId === note.id));
        if (link) {
          this.journal.unlinked.add(`${note.id}/${link.tagId}`);
          await ops.removeTagFromNote(note.id, link.tagId);
        }
      } else if (roll < 92) {
        await ops.createTag(spell(random, pick(random, TAG_NAMES)!), random() < 0.3 ? (tag?.id ?? null) : null);
      } else if (roll < 95 && tag) {
        await ops.renameTag(tag.id, spell(random, pick(random, TAG_NAMES)!));
      } else if (roll < 97 && tag) {
        await ops.moveTag(tag.id, random() < 0.5 ? null : (pick(random, r.tags)?.id ?? null));
      } else if (tag) {
        for (const link of r.noteTags) if (link.tagId === tag.id) this.journal.unlinked.add(`${link.noteId}/${tag.id}`);
        await ops.deleteTag(tag.id);
      }
    } catch (error) {
      if (!(error instanceof ValidationError)) throw error;
      this.journal.refusedLocally += 1;
    }
  }

  /** A value written by one write and replaced by a later one is never shown again: every value
   *  here is unique to the write that made it, so seeing it again means that write was applied
   *  again after the one that replaced it. */
  private watchComebacks(): void {
    const r = this.store.getRecords();
    const shown: [string, string | null][] = [
      ...r.notes.flatMap((n): [string, string | null][] => [
        [`notes/${n.id}.title`, n.title],
        [`notes/${n.id}.pinned_at`, n.pinnedAt],
        [`notes/${n.id}.trashed_at`, n.trashedAt],
      ]),
      ...r.notebooks.map((nb): [string, string | null] => [`notebooks/${nb.id}.name`, nb.name]),
    ];
    for (const [key, value] of shown) {
      const replaced = this.replaced.get(key);
      if (!replaced) continue;
      for (const [old, shownSince] of replaced) {
        if (value !== old) replaced.set(old, true);
        else if (shownSince) {
          this.journal.comebacks.push(`${key} = ${JSON.stringify(value)}`);
          replaced.delete(old);
        }
      }
    }
  }

  /** Typing into a note: one document update with a piece of text no other edit has. */
  private async type(noteId: string, ownerId: string, random: Random): Promise<void> {
    const rows = await this.db.getAll<{ update_b64: string | null }>('SELECT update_b64 FROM note_updates WHERE note_id = ?', [noteId]);
    const doc = new Y.Doc();
    for (const row of rows) if (row.update_b64) Y.applyUpdate(doc, base64ToBytes(row.update_b64));
    const before = Y.encodeStateVector(doc);
    const text = doc.getText(TEXT);
    this.counter += 1;
    const token = `<${this.name}${this.counter}>`;
    // Between earlier pieces, never inside one, so that each stays findable.
    const content = text.toString();
    const places = [0, ...[...content].flatMap((c, i) => (c === '>' ? [i + 1] : []))];
    text.insert(pick(random, places)!, token);
    const update = Y.encodeStateAsUpdate(doc, before);
    doc.destroy();
    const updateId = crypto.randomUUID();
    await this.db.execute(
      'INSERT INTO note_updates (id, note_id, owner_id, update_b64, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?)',
      [updateId, noteId, ownerId, bytesToBase64(update), this.user.id, this.now().toISOString()],
    );
    this.journal.edits.push({ noteId, token, updateId });
  }

  async queued(): Promise<number> {
    return Number((await this.db.get<{ n: number }>('SELECT count(*) AS n FROM ps_crud')).n);
  }

  async rows(): Promise<Rows> {
    const out: Rows = new Map();
    for (const table of Object.keys(appSchema.props)) {
      const list = await this.db.getAll<Record<string, unknown>>(`SELECT * FROM ${table}`);
      out.set(table, new Map(list.map((row) => [String(row.id), row])));
    }
    return out;
  }

  async text(noteId: string): Promise<string> {
    return documentText(await this.db.getAll('SELECT update_b64 FROM note_updates WHERE note_id = ?', [noteId]));
  }

  async close(): Promise<void> {
    this.store?.close();
    await this.db?.disconnect().catch(() => undefined);
    await this.db?.close().catch(() => undefined);
    rmSync(this.dir, { recursive: true, force: true });
  }
}
