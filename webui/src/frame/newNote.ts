// Where a new note goes and how often one may be made: a held key or a double click must not
// leave a trail of empty notes.
export const NEW_NOTE_GAP_MS = 800;

/**
 * A gate for making notes: it runs `work` at most once per `gapMs`, and not while the last run
 * is still going (before the first sync the default notebook may take seconds to arrive, and
 * presses meanwhile must not queue up notes of their own).
 */
export function onceWithin(gapMs: number, now: () => number = Date.now) {
  let last = -Infinity;
  let running = false;
  return async <T>(work: () => Promise<T>): Promise<T | undefined> => {
    const at = now();
    if (running || at - last < gapMs) return undefined;
    last = at;
    running = true;
    try {
      return await work();
    } finally {
      running = false;
    }
  };
}

/** Inside a notebook's page the new note goes to that notebook; elsewhere to the default one. */
export function newNoteNotebook(pathname: string): string | null {
  const match = /^\/notebooks\/([^/]+)/.exec(pathname);
  return match ? decodeURIComponent(match[1]!) : null;
}

/** The address a note opens at: inside its notebook's page when made there. */
export function newNoteAddress(notebookId: string | null, noteId: string): string {
  const note = encodeURIComponent(noteId);
  return notebookId === null ? `/notes/${note}` : `/notebooks/${encodeURIComponent(notebookId)}/${note}`;
}
