// Moving through a note list by keyboard: the next or previous note, and which note takes the
// place of one that left the list.

/** The id `step` rows away from `current` (the first row when nothing is selected); null for an
 *  empty list. Stops at the ends. */
export function stepSelection(ids: readonly string[], current: string | null, step: 1 | -1): string | null {
  if (ids.length === 0) return null;
  const at = current === null ? -1 : ids.indexOf(current);
  if (at < 0) return ids[0]!;
  return ids[Math.max(0, Math.min(ids.length - 1, at + step))]!;
}

/** After `removed` leaves the list: the row below it, or above when it was the last; null when
 *  none is left. */
export function selectionAfterRemoval(ids: readonly string[], removed: readonly string[]): string | null {
  const gone = new Set(removed);
  const first = ids.findIndex((id) => gone.has(id));
  if (first < 0) return null;
  for (let i = first + 1; i < ids.length; i++) if (!gone.has(ids[i]!)) return ids[i]!;
  for (let i = first - 1; i >= 0; i--) if (!gone.has(ids[i]!)) return ids[i]!;
  return null;
}

/** The ids from `anchor` to `id`, both included, in list order (Shift+click). */
export function selectionRange(ids: readonly string[], anchor: string, id: string): string[] {
  const a = ids.indexOf(anchor);
  const b = ids.indexOf(id);
  if (a < 0 || b < 0) return [id];
  return ids.slice(Math.min(a, b), Math.max(a, b) + 1);
}

/** Ctrl+click (Cmd+click): `id` joins or leaves the selection, which starts from the open note.
 *  In list order. */
export function toggleSelection(ids: readonly string[], selected: readonly string[], open: string | null, id: string): string[] {
  const chosen = new Set(selected.length > 0 ? selected : open !== null ? [open] : []);
  if (chosen.has(id)) chosen.delete(id);
  else chosen.add(id);
  return ids.filter((x) => chosen.has(x));
}
