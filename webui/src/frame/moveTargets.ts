// The Move dialog's choices: the notebooks a note may go to, found by name, the current one
// marked, and whether the typed name would make a new notebook.
import type { Note, Notebook } from '../data/records';

export interface MoveChoice {
  notebook: Notebook;
  /** Every note to move is in it already. */
  current: boolean;
}

export interface MoveChoices {
  choices: MoveChoice[];
  /** The typed name, cleaned, when no notebook has it: offered as "create and move". */
  createName: string | null;
}

/** Notes may only move between notebooks of one owner (the data rule of moveNote). */
function ownerOf(note: Note, notebooks: ReadonlyMap<string, Notebook>): string {
  return notebooks.get(note.notebookId)?.ownerId ?? note.ownerId;
}

export function moveChoices(
  notes: readonly Note[],
  notebooks: readonly Notebook[],
  query: string,
  collator: Intl.Collator,
  userId: string,
): MoveChoices {
  const byId = new Map(notebooks.map((nb) => [nb.id, nb]));
  const owners = new Set(notes.map((n) => ownerOf(n, byId)));
  const owner = owners.size === 1 ? [...owners][0]! : null;
  const homes = new Set(notes.map((n) => n.notebookId));
  const name = query.replace(/\s+/g, ' ').trim();
  const needle = name.toLowerCase();
  const choices = notebooks
    .filter((nb) => nb.ownerId === owner && (needle === '' || nb.name.toLowerCase().includes(needle)))
    .sort((a, b) => collator.compare(a.name, b.name))
    .map((notebook) => ({ notebook, current: homes.size === 1 && homes.has(notebook.id) }));
  const taken = notebooks.some((nb) => nb.name.toLowerCase() === needle);
  // A new notebook is the user's own, so it can only take the user's own notes.
  return { choices, createName: name !== '' && !taken && owner === userId ? name : null };
}
