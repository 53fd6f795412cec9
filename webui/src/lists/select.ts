// Which notes each list screen shows. Search results come from the search index; every other
// list is a filter over the snapshot's notes.
import type { Note, Notebook, NoteTag, Tag } from '../data/records';

export type ListScope =
  | { readonly kind: 'all' }
  | { readonly kind: 'notebook'; readonly notebookId: string }
  | { readonly kind: 'stack'; readonly stack: string }
  | { readonly kind: 'tag'; readonly tagId: string }
  | { readonly kind: 'trash' };

export interface ListSource {
  readonly notes: readonly Note[];
  readonly notebooks: readonly Notebook[];
  readonly tags: readonly Tag[];
  readonly noteTags: readonly NoteTag[];
}

/** The tag and every tag below it in the tag tree (a cycle in synced data ends the walk). */
export function tagSubtree(tags: readonly Tag[], tagId: string): Set<string> {
  const children = new Map<string, string[]>();
  for (const tag of tags) {
    if (tag.parentId === null) continue;
    const list = children.get(tag.parentId);
    if (list) list.push(tag.id);
    else children.set(tag.parentId, [tag.id]);
  }
  const subtree = new Set<string>([tagId]);
  const queue = [tagId];
  while (queue.length > 0) {
    for (const child of children.get(queue.pop()!) ?? []) {
      if (!subtree.has(child)) {
        subtree.add(child);
        queue.push(child);
      }
    }
  }
  return subtree;
}

export function selectNotes(source: ListSource, scope: ListScope): Note[] {
  const live = (n: Note) => n.trashedAt === null;
  switch (scope.kind) {
    case 'all':
      return source.notes.filter(live);
    case 'trash':
      return source.notes.filter((n) => n.trashedAt !== null);
    case 'notebook':
      return source.notes.filter((n) => live(n) && n.notebookId === scope.notebookId);
    case 'stack': {
      const ids = new Set(source.notebooks.filter((nb) => nb.stack === scope.stack).map((nb) => nb.id));
      return source.notes.filter((n) => live(n) && ids.has(n.notebookId));
    }
    case 'tag': {
      const tagIds = tagSubtree(source.tags, scope.tagId);
      const noteIds = new Set<string>();
      for (const link of source.noteTags) if (tagIds.has(link.tagId)) noteIds.add(link.noteId);
      return source.notes.filter((n) => live(n) && noteIds.has(n.id));
    }
  }
}
