// Test support: records built through the real row conversions from a compact description.
import { buildRecords, type Records } from '../data/records';
import { emptyTables, type RawTables } from '../data/rows';

export interface NoteSpec {
  id: string;
  title?: string;
  text?: string;
  notebook?: string;
  tags?: string[];
  created?: string;
  updated?: string;
  trashed?: string;
  pinned?: string;
  todoOpen?: boolean;
  todoDone?: boolean;
  source?: string | null;
  template?: boolean;
  files?: { id: string; mime: string; name?: string; text?: string }[];
}

export interface RecordsSpec {
  notebooks?: { id: string; name: string; stack?: string; isDefault?: boolean }[];
  tags?: { id: string; name: string; parent?: string }[];
  notes: NoteSpec[];
}

export const T0 = '2026-01-01T00:00:00.000Z';

export function rawTables(spec: RecordsSpec): RawTables {
  const tagIds = new Map((spec.tags ?? []).map((t) => [t.name, t.id]));
  const raw: RawTables = {
    ...emptyTables(),
    notebooks: (spec.notebooks ?? [{ id: 'nb', name: 'Notes' }]).map((nb) => ({
      id: nb.id,
      owner_id: 'u1',
      name: nb.name,
      stack: nb.stack ?? null,
      is_default: nb.isDefault ? 1 : 0,
      created_at: T0,
    })),
    tags: (spec.tags ?? []).map((t) => ({ id: t.id, name: t.name, parent_id: t.parent ?? null, created_at: T0 })),
    notes: spec.notes.map((n) => ({
      id: n.id,
      owner_id: 'u1',
      notebook_id: n.notebook ?? 'nb',
      title: n.title ?? '',
      snippet: (n.text ?? '').slice(0, 300),
      plain_text: n.text ?? '',
      has_todo_open: n.todoOpen ? 1 : 0,
      has_todo_done: n.todoDone ? 1 : 0,
      source: n.source === undefined ? 'app' : n.source,
      is_template: n.template ? 1 : 0,
      pinned_at: n.pinned ?? null,
      created_at: n.created ?? T0,
      updated_at: n.updated ?? n.created ?? T0,
      trashed_at: n.trashed ?? null,
    })),
    note_tags: spec.notes.flatMap((n) =>
      (n.tags ?? []).map((name) => ({ id: `${n.id}:${name}`, note_id: n.id, tag_id: tagIds.get(name) ?? name })),
    ),
    attachments: spec.notes.flatMap((n) =>
      (n.files ?? []).map((f) => ({
        id: f.id,
        note_id: n.id,
        owner_id: 'u1',
        mime: f.mime,
        file_name: f.name ?? null,
        extracted_text: f.text ?? null,
        created_at: T0,
      })),
    ),
  };
  return raw;
}

export function records(spec: RecordsSpec, language: 'en' | 'ru' = 'en'): Records {
  return buildRecords(rawTables(spec), { user: { id: 'u1', email: 'ann@example.com' }, language });
}
