import { nowIso } from '../http.js';
import { uuid } from '../secrets.js';
import type { Row } from '../tables.js';
import type { DataStore } from './store.js';

/** The name a notebook made by the service for an owner without any gets; the app shows it in the user's language. */
const DEFAULT_NAME = 'Inbox';

function byAge(a: Row, b: Row): number {
  return String(a.created_at ?? '').localeCompare(String(b.created_at ?? '')) || a.id.localeCompare(b.id);
}

/**
 * Where an owner's notes go when their notebook is gone: the default notebook, else the oldest
 * notebook of the owner, else a new default notebook (the notes are never dropped).
 */
export function homeNotebook(store: DataStore, ownerId: string, except?: string): Row {
  const own = store.where('notebooks', 'owner_id', ownerId).filter((nb) => nb.id !== except).sort(byAge);
  const home = own.find((nb) => nb.is_default === 1) ?? own[0];
  if (home) return home;
  const now = nowIso();
  return store.upsert('notebooks', {
    id: uuid(), owner_id: ownerId, name: DEFAULT_NAME, stack: null, is_default: 1, created_by: ownerId,
    created_at: now, updated_at: now,
  });
}

/**
 * The app's rule for deleting a notebook, for the notes still inside that the deleting device
 * had not seen: each moves to the owner's default notebook and goes to the trash (keeping an
 * earlier trash time).
 */
export function moveNotesOut(store: DataStore, notebook: Row): void {
  const notes = store.where('notes', 'notebook_id', notebook.id);
  if (notes.length === 0) return;
  const home = homeNotebook(store, String(notebook.owner_id), notebook.id);
  const now = nowIso();
  for (const note of notes) store.patch('notes', note.id, { notebook_id: home.id, trashed_at: note.trashed_at ?? now });
}

/**
 * An owner keeps exactly one default notebook. When uploads from devices that were apart each
 * set one, the one set last wins and the others are unset. When an upload unset the default
 * for a notebook that is gone meanwhile (deleted on another device), the notebook it unset
 * stays the default.
 */
export function settleDefault(store: DataStore, ownerId: string, winnerId: string | undefined, unset: readonly string[]): void {
  const own = store.where('notebooks', 'owner_id', ownerId);
  const winner = own.find((nb) => nb.id === winnerId && nb.is_default === 1);
  if (winner) {
    for (const nb of own) if (nb.id !== winner.id && nb.is_default === 1) store.patch('notebooks', nb.id, { is_default: 0 });
    return;
  }
  if (own.length === 0 || own.some((nb) => nb.is_default === 1)) return;
  const back = [...unset].reverse().map((id) => own.find((nb) => nb.id === id)).find((nb) => nb !== undefined);
  store.patch('notebooks', (back ?? own.sort(byAge)[0]).id, { is_default: 1 });
}
