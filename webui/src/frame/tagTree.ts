// The tags page: tags as a tree (natural order at each level), with the number of live notes
// carrying each, and the tags a tag may be nested under.
import type { Note, NoteTag, Tag } from '../data/records';

export interface TagNode {
  tag: Tag;
  /** Live notes with this tag itself. */
  count: number;
  depth: number;
  children: TagNode[];
}

export function buildTagTree(
  tags: readonly Tag[],
  noteTags: readonly NoteTag[],
  notes: readonly Note[],
  collator: Intl.Collator,
): TagNode[] {
  const live = new Set<string>();
  for (const n of notes) if (n.trashedAt === null) live.add(n.id);
  const counts = new Map<string, number>();
  for (const link of noteTags) if (live.has(link.noteId)) counts.set(link.tagId, (counts.get(link.tagId) ?? 0) + 1);
  const ids = new Set(tags.map((t) => t.id));
  const children = new Map<string | null, Tag[]>();
  for (const tag of tags) {
    // A parent that is gone (or not yet synced) leaves the tag at the top.
    const parent = tag.parentId !== null && ids.has(tag.parentId) ? tag.parentId : null;
    const list = children.get(parent);
    if (list) list.push(tag);
    else children.set(parent, [tag]);
  }
  const placed = new Set<string>();
  const grow = (parent: string | null, depth: number): TagNode[] =>
    (children.get(parent) ?? [])
      .filter((tag) => !placed.has(tag.id))
      .sort((a, b) => collator.compare(a.name, b.name))
      .map((tag) => {
        placed.add(tag.id);
        return { tag, count: counts.get(tag.id) ?? 0, depth, children: grow(tag.id, depth + 1) };
      });
  const roots = grow(null, 0);
  // Tags in a loop of synced data have no way to the top: they show at the top level.
  for (const tag of tags) {
    if (!placed.has(tag.id)) {
      placed.add(tag.id);
      roots.push({ tag, count: counts.get(tag.id) ?? 0, depth: 0, children: grow(tag.id, 1) });
    }
  }
  return roots;
}

/** The tree as rows in display order. */
export function flattenTags(tree: readonly TagNode[]): TagNode[] {
  const out: TagNode[] = [];
  const walk = (nodes: readonly TagNode[]) => {
    for (const node of nodes) {
      out.push(node);
      walk(node.children);
    }
  };
  walk(tree);
  return out;
}

/** Tags that `tagId` may be nested under: neither itself nor one below it. */
export function nestChoices(tags: readonly Tag[], tagId: string, collator: Intl.Collator): Tag[] {
  const below = new Set<string>([tagId]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const tag of tags) {
      if (tag.parentId !== null && below.has(tag.parentId) && !below.has(tag.id)) {
        below.add(tag.id);
        grew = true;
      }
    }
  }
  return tags.filter((t) => !below.has(t.id)).sort((a, b) => collator.compare(a.name, b.name));
}
