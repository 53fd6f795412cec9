// Note documents: one Yjs document per note, made from the note's rows of `note_updates` on
// first use and kept while the data store lives. Rows that arrive later (other devices, other
// people) are applied as remote changes; every local change becomes one new row, which is how
// it travels to the service. A row that does not decode is skipped: one broken row must not
// cost the rest of the note.
import * as Y from 'yjs';
import { base64ToBytes, bytesToBase64 } from '../data/base64';
import type { StoreDatabase } from '../data/database';

/** Origin of changes that come from stored rows; everything else is this device's doing. */
export const REMOTE = Symbol('remote');

export const DOCUMENT_ROWS_QUERY = 'SELECT id, update_b64 FROM note_updates WHERE note_id = ? ORDER BY created_at';
const DOCUMENT_IDS_QUERY = 'SELECT id FROM note_updates WHERE note_id = ?';
const ROWS_BY_ID = 'SELECT id, update_b64 FROM note_updates WHERE id IN ';
const FETCH_CHUNK = 500;
// Each local keystroke writes a row and so wakes every open document's watch; the watch only
// reads ids, and a short pause lets a burst of typing cost one read.
const WATCH_THROTTLE_MS = 150;

export interface DocumentsContext {
  db: StoreDatabase;
  userId: string;
  /** Owner of the note's notebook, the owner of its rows. */
  ownerOf(noteId: string): string;
  now(): string;
  newId(): string;
}

export interface Documents {
  loadDoc(noteId: string): Promise<Y.Doc>;
  close(): void;
}

interface Row {
  id: string;
  update_b64: string | null;
}

export function createDocuments(ctx: DocumentsContext): Documents {
  const { db } = ctx;
  const open = new Map<string, Promise<Y.Doc>>();
  const cleanups: (() => void)[] = [];
  let closed = false;

  async function load(noteId: string): Promise<Y.Doc> {
    const doc = new Y.Doc();
    const seen = new Set<string>();
    let warned = false;

    const apply = (rows: readonly Row[]): void => {
      const broken: string[] = [];
      Y.transact(
        doc,
        () => {
          for (const row of rows) {
            if (seen.has(row.id)) continue;
            seen.add(row.id);
            if (!row.update_b64) continue;
            try {
              Y.applyUpdate(doc, base64ToBytes(row.update_b64), REMOTE);
            } catch {
              broken.push(row.id);
            }
          }
        },
        REMOTE,
      );
      if (broken.length > 0 && !warned) {
        warned = true;
        console.warn('[doc] skipped update rows that cannot be read', noteId, broken);
      }
    };

    apply(await db.getAll<Row>(DOCUMENT_ROWS_QUERY, [noteId]));

    doc.on('update', (update: Uint8Array, origin: unknown) => {
      if (origin === REMOTE || closed) return;
      const id = ctx.newId();
      seen.add(id);
      db.execute(
        'INSERT INTO note_updates (id, note_id, owner_id, update_b64, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?)',
        [id, noteId, ctx.ownerOf(noteId), bytesToBase64(update), ctx.userId, ctx.now()],
      ).catch((error: unknown) => console.error('[doc] could not store a change', noteId, error));
    });

    const watch = new AbortController();
    let fetching = Promise.resolve();
    db.watchWithCallback(
      DOCUMENT_IDS_QUERY,
      [noteId],
      {
        onResult: (result) => {
          const ids = result.array as { id: string }[];
          const unseen = ids.map((r) => r.id).filter((id) => !seen.has(id));
          if (unseen.length === 0) return;
          // One fetch at a time, so that rows are applied in the order they were read.
          fetching = fetching.then(async () => {
            const rows: Row[] = [];
            for (let i = 0; i < unseen.length; i += FETCH_CHUNK) {
              const chunk = unseen.slice(i, i + FETCH_CHUNK);
              rows.push(
                ...(await db.getAll<Row>(`${ROWS_BY_ID}(${chunk.map(() => '?').join(', ')}) ORDER BY created_at`, chunk)),
              );
            }
            if (!closed) apply(rows);
          }).catch((error: unknown) => console.error('[doc] could not read changes', noteId, error));
        },
        onError: (error) => console.error('[watch]', 'note_updates', noteId, error),
      },
      { signal: watch.signal, throttleMs: WATCH_THROTTLE_MS },
    );
    cleanups.push(() => {
      watch.abort();
      doc.destroy();
    });
    return doc;
  }

  return {
    loadDoc(noteId) {
      if (closed) return Promise.reject(new Error('the data store is closed'));
      let doc = open.get(noteId);
      if (!doc) {
        doc = load(noteId);
        // A failed first read may be retried by the next open.
        doc.catch(() => open.delete(noteId));
        open.set(noteId, doc);
      }
      return doc;
    },
    close() {
      closed = true;
      for (const cleanup of cleanups.splice(0)) cleanup();
      open.clear();
    },
  };
}
