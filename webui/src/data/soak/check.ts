// What must hold after the two-device run: the service and both replicas hold the same rows,
// every write a device made is there or was reported to the user as refused (or was undone by
// an explicit delete), no value comes back after a device overwrote it, every piece of typed
// text is in its note, and the rules across devices hold (one default notebook, unique tag
// names, no note outside a notebook).
import type { Journal } from './device';
import type { Rows } from './service';

/** Refusals a run of two devices of one person can meet; anything else is a fault. */
export const EXPECTED_REFUSALS = new Set(['not_found', 'note_not_found', 'tag_not_found', 'default_notebook']);

function canonical(row: Record<string, unknown>): string {
  return JSON.stringify(Object.keys(row).sort().map((k) => [k, row[k] ?? null]));
}

/** Differences between two sets of rows, at most `limit` of them. */
export function rowDifferences(a: Rows, b: Rows, label: string, limit = 10): string[] {
  const out: string[] = [];
  for (const [table, rowsA] of a) {
    const rowsB = b.get(table) ?? new Map();
    for (const [id, row] of rowsA) {
      const other = rowsB.get(id);
      if (!other) out.push(`${label}: ${table}/${id} missing on the second`);
      else if (canonical(row) !== canonical(other)) out.push(`${label}: ${table}/${id} differs: ${canonical(row)} vs ${canonical(other)}`);
    }
    for (const id of rowsB.keys()) if (!rowsA.has(id)) out.push(`${label}: ${table}/${id} missing on the first`);
  }
  return out.slice(0, limit);
}

export interface DeviceOutcome {
  name: string;
  journal: Journal;
  text(noteId: string): Promise<string>;
}

export async function checkOutcome(service: Rows, merges: Map<string, string>, devices: DeviceOutcome[]): Promise<string[]> {
  const problems: string[] = [];
  const has = (table: string, id: unknown) => typeof id === 'string' && (service.get(table)?.has(id) ?? false);
  const refused = new Map<string, string>();
  const deleted = new Set<string>();
  for (const d of devices) {
    for (const [k, code] of d.journal.refused) refused.set(k, code);
    for (const k of d.journal.deleted) deleted.add(k);
  }
  for (const [key, code] of refused) {
    if (code === '') problems.push(`${key} refused without a reason`);
    else if (!EXPECTED_REFUSALS.has(code)) problems.push(`${key} refused with ${code}`);
  }
  const finalTag = (id: string) => {
    let cur = id;
    for (let i = 0; i < 50 && merges.has(cur); i++) cur = merges.get(cur)!;
    return cur;
  };
  const unlinked = new Set<string>();
  for (const d of devices)
    for (const pair of d.journal.unlinked) {
      const [note, tag] = pair.split('/') as [string, string];
      unlinked.add(`${note}/${finalTag(tag)}`);
    }

  // Every row a device created is on the service, or it was refused, deleted, merged or went
  // with the row it belonged to.
  for (const d of devices) {
    for (const [key, data] of d.journal.created) {
      const [table, id] = key.split('/') as [string, string];
      if (has(table, id) || refused.has(key) || deleted.has(key)) continue;
      const noteGone = typeof data.note_id === 'string' && !has('notes', data.note_id);
      if ((table === 'note_updates' || table === 'note_tags') && noteGone) continue;
      if (table === 'tags' && merges.has(id)) continue;
      if (table === 'note_tags' && typeof data.tag_id === 'string') {
        const into = finalTag(data.tag_id);
        if (!has('tags', into) && (deleted.has(`tags/${into}`) || deleted.has(`tags/${data.tag_id}`))) continue;
        const linked = [...(service.get('note_tags')?.values() ?? [])].some((l) => l.note_id === data.note_id && l.tag_id === into);
        // A second link of a note to a tag is kept as the one link; taking the tag off the note
        // (on either device) takes that link.
        if (linked || unlinked.has(`${String(data.note_id)}/${into}`)) continue;
      }
      const about =
        table === 'note_tags'
          ? ` (note ${has('notes', data.note_id) ? 'there' : 'gone'}, tag ${String(data.tag_id)} → ${finalTag(String(data.tag_id))} ${has('tags', finalTag(String(data.tag_id))) ? 'there' : 'gone'})`
          : '';
      problems.push(`${d.name}: ${key} is neither on the service nor reported as refused${about}`);
    }
  }

  // A row deleted stays deleted.
  for (const key of deleted) {
    const [table, id] = key.split('/') as [string, string];
    if (!refused.has(key) && has(table, id)) problems.push(`${key} is back after it was deleted`);
  }

  // A value a device replaced never comes back, unless that write was refused: neither on the
  // device while it worked nor on the service in the end.
  for (const d of devices)
    for (const c of d.journal.comebacks)
      if (!refused.has(c.slice(0, c.indexOf('.')))) problems.push(`${d.name} saw ${c} again after replacing it`);
  for (const d of devices) {
    for (const o of d.journal.overwrites) {
      if (refused.has(`${o.table}/${o.id}`)) continue;
      const row = service.get(o.table)?.get(o.id);
      if (row && row[o.column] === o.before)
        problems.push(`${d.name}: ${o.table}/${o.id}.${o.column} is back to ${JSON.stringify(o.before)} after it was replaced`);
    }
  }

  // Both devices read the same text, and every piece typed into a note still there is in it.
  const typed = new Map<string, { token: string; updateId: string }[]>();
  for (const d of devices) for (const e of d.journal.edits) typed.set(e.noteId, [...(typed.get(e.noteId) ?? []), e]);
  for (const noteId of service.get('notes')?.keys() ?? []) {
    const texts = await Promise.all(devices.map((d) => d.text(noteId)));
    if (new Set(texts).size > 1) problems.push(`notes/${noteId}: the devices read different texts: ${JSON.stringify(texts)}`);
    for (const { token, updateId } of typed.get(noteId) ?? []) {
      if (texts[0]!.includes(token)) continue;
      const why = refused.get(`note_updates/${updateId}`) ?? (has('note_updates', updateId) ? 'its update is there' : 'its update is not there');
      problems.push(`notes/${noteId}: typed ${token} is lost (${why}); text ${JSON.stringify(texts[0])}`);
    }
  }

  // The rules across devices.
  const notebooks = [...(service.get('notebooks')?.values() ?? [])];
  const defaults = notebooks.filter((nb) => nb.is_default === 1);
  if (defaults.length !== 1) problems.push(`${defaults.length} default notebooks`);
  const tagNames = [...(service.get('tags')?.values() ?? [])].map((t) => String(t.name).toLowerCase());
  if (new Set(tagNames).size !== tagNames.length) problems.push(`tag names repeat: ${tagNames.sort().join(', ')}`);
  for (const note of service.get('notes')?.values() ?? [])
    if (!has('notebooks', note.notebook_id)) problems.push(`notes/${String(note.id)} is in no notebook`);
  const pairs = new Set<string>();
  for (const link of service.get('note_tags')?.values() ?? []) {
    if (!has('notes', link.note_id) || !has('tags', link.tag_id)) problems.push(`note_tags/${String(link.id)} links to nothing`);
    const pair = `${String(link.note_id)}/${String(link.tag_id)}`;
    if (pairs.has(pair)) problems.push(`note ${pair} is tagged twice`);
    pairs.add(pair);
  }
  return problems.slice(0, 40);
}
