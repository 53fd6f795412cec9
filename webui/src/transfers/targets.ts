// The notebooks an import may go into: the user's own, the default one first, then by name.
import type { Notebook } from '../data/records';

export function importTargets(notebooks: readonly Notebook[], userId: string, collator: Intl.Collator): Notebook[] {
  return notebooks
    .filter((n) => n.ownerId === userId)
    .sort((a, b) => Number(b.isDefault) - Number(a.isDefault) || collator.compare(a.name, b.name));
}
