// The uploads under way, kept across a reload or a restart of the app: an upload cut off there
// leaves its card in the note, and the sync panel must still list it as not uploaded. One entry
// in the origin's storage per user; an entry leaves when its upload ends or its card is gone.
export interface JournalEntry {
  key: string;
  noteId: string;
  fileName: string;
  sizeBytes: number;
}

export interface UploadJournal {
  list(): JournalEntry[];
  add(entry: JournalEntry): void;
  remove(key: string): void;
}

type KeyValue = Pick<Storage, 'getItem' | 'setItem'>;

export const UPLOAD_JOURNAL_KEY = 'files:uploads';

function isEntry(value: unknown): value is JournalEntry {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.key === 'string' && typeof v.noteId === 'string' && typeof v.fileName === 'string' && typeof v.sizeBytes === 'number';
}

export function createUploadJournal(storage: KeyValue | null, userId: string): UploadJournal {
  const read = (): JournalEntry[] => {
    try {
      const stored = JSON.parse(storage?.getItem(UPLOAD_JOURNAL_KEY) ?? 'null') as unknown;
      if (typeof stored !== 'object' || stored === null) return [];
      const { user, entries } = stored as { user?: unknown; entries?: unknown };
      // Someone else's uploads are not this user's to see.
      if (user !== userId || !Array.isArray(entries)) return [];
      return entries.filter(isEntry);
    } catch {
      return [];
    }
  };
  const write = (entries: JournalEntry[]) => {
    try {
      storage?.setItem(UPLOAD_JOURNAL_KEY, JSON.stringify({ user: userId, entries }));
    } catch {
      // A full or refused store loses only the listing after a restart, never the upload.
    }
  };
  return {
    list: read,
    add(entry) {
      write([...read().filter((e) => e.key !== entry.key), entry]);
    },
    remove(key) {
      const entries = read();
      if (entries.some((e) => e.key === key)) write(entries.filter((e) => e.key !== key));
    },
  };
}
