// Where a new note goes and how often one may be made: a held key or a double click must not
// leave a trail of empty notes.
export const NEW_NOTE_GAP_MS = 800;

/** A gate that opens at most once per `gapMs`. */
export function onceWithin(gapMs: number, now: () => number = Date.now): () => boolean {
  let last = -Infinity;
  return () => {
    const at = now();
    if (at - last < gapMs) return false;
    last = at;
    return true;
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
