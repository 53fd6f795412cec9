// Which notes a list page shows, newest first.
import type { Note, NoteSummary, Records } from '../data/records';

const newestFirst = (a: NoteSummary, b: NoteSummary) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0);

/** Which notes a list shows. */
export type ListScope =
  | { kind: 'all' }
  | { kind: 'notebook'; id: string }
  | { kind: 'stack'; name: string }
  | { kind: 'tag'; id: string }
  | { kind: 'search'; query: string }
  | { kind: 'trash' };

export function scopeNotes(records: Pick<Records, 'notes' | 'notebooks' | 'noteTags'>, scope: ListScope): Note[] {
  const { notes } = records;
  let keep: (n: Note) => boolean;
  switch (scope.kind) {
    case 'all':
      keep = (n) => n.trashedAt === null;
      break;
    case 'trash':
      keep = (n) => n.trashedAt !== null;
      break;
    case 'notebook':
      keep = (n) => n.trashedAt === null && n.notebookId === scope.id;
      break;
    case 'stack': {
      const ids = new Set(records.notebooks.filter((nb) => nb.stack === scope.name).map((nb) => nb.id));
      keep = (n) => n.trashedAt === null && ids.has(n.notebookId);
      break;
    }
    case 'tag': {
      const ids = new Set(records.noteTags.filter((l) => l.tagId === scope.id).map((l) => l.noteId));
      keep = (n) => n.trashedAt === null && ids.has(n.id);
      break;
    }
    case 'search': {
      const needle = scope.query.trim().toLowerCase();
      keep = (n) => n.trashedAt === null && needle !== '' && (n.title.toLowerCase().includes(needle) || n.plainText.toLowerCase().includes(needle));
      break;
    }
  }
  return notes.filter(keep).sort(newestFirst);
}

