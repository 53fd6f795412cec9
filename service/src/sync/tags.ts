import { nowIso } from '../http.js';
import type { Row } from '../tables.js';
import type { DataStore } from './store.js';

/** Tag names are matched as the app matches them: blanks collapsed, ends trimmed, any case. */
export function tagKey(name: unknown): string {
  return String(name ?? '').replace(/\s+/g, ' ').trim().toLowerCase();
}

/** The tag a merged-away tag lives on as, or undefined when it was not merged. */
export function mergedInto(store: DataStore, tagId: string): string | undefined {
  return store.db.prepare<[string], { into_id: string }>('SELECT into_id FROM tag_merges WHERE from_id = ?').get(tagId)?.into_id;
}

/**
 * An owner's tag names stay unique. Devices that were apart may each create or rename a tag to
 * the same name; then the tags are merged into one: links, child tags and shortcuts move to the
 * tag that stays, and the other is removed. The tag that stays is one the service already had
 * before this upload (the other devices know it), else the oldest.
 */
export function mergeTwins(store: DataStore, ownerId: string, touched: ReadonlySet<string>): void {
  const groups = new Map<string, Row[]>();
  for (const tag of store.where('tags', 'owner_id', ownerId)) {
    const key = tagKey(tag.name);
    const group = groups.get(key);
    if (group) group.push(tag);
    else groups.set(key, [tag]);
  }
  for (const group of groups.values()) {
    if (group.length < 2 || !group.some((t) => touched.has(t.id))) continue;
    group.sort(
      (a, b) =>
        Number(touched.has(a.id)) - Number(touched.has(b.id)) ||
        String(a.created_at ?? '').localeCompare(String(b.created_at ?? '')) ||
        a.id.localeCompare(b.id),
    );
    const [keep, ...rest] = group;
    for (const tag of rest) merge(store, tag, keep);
  }
}

function isBelow(store: DataStore, tagId: string, ancestorId: string): boolean {
  const seen = new Set<string>();
  for (let cur = store.get('tags', tagId)?.parent_id; typeof cur === 'string'; cur = store.get('tags', cur)?.parent_id) {
    if (cur === ancestorId) return true;
    if (seen.has(cur)) return false;
    seen.add(cur);
  }
  return false;
}

function merge(store: DataStore, gone: Row, keep: Row): void {
  const linked = new Set(store.where('note_tags', 'tag_id', keep.id).map((l) => l.note_id));
  for (const link of store.where('note_tags', 'tag_id', gone.id)) {
    if (linked.has(link.note_id)) store.remove('note_tags', link.id);
    else {
      store.patch('note_tags', link.id, { tag_id: keep.id });
      linked.add(link.note_id);
    }
  }
  // The kept tag takes the other's place in the tree; lifted first when it sits below it, so
  // that no tag ends up nested in itself.
  if (isBelow(store, keep.id, gone.id)) store.patch('tags', keep.id, { parent_id: gone.parent_id ?? null });
  for (const child of store.where('tags', 'parent_id', gone.id))
    if (child.id !== keep.id) store.patch('tags', child.id, { parent_id: keep.id });
  let hasShortcut = store.where('shortcuts', 'tag_id', keep.id).length > 0;
  for (const s of store.where('shortcuts', 'tag_id', gone.id)) {
    if (hasShortcut) store.remove('shortcuts', s.id);
    else store.patch('shortcuts', s.id, { tag_id: keep.id });
    hasShortcut = true;
  }
  const now = nowIso();
  store.db.prepare('UPDATE tag_merges SET into_id = ? WHERE into_id = ?').run(keep.id, gone.id);
  store.db
    .prepare('INSERT OR REPLACE INTO tag_merges (from_id, into_id, owner_id, merged_at) VALUES (?, ?, ?, ?)')
    .run(gone.id, keep.id, String(gone.owner_id), now);
  store.remove('tags', gone.id);
}
