/** The replicated tables: names, columns and column kinds are the contract with the app's local database. */
export type ColumnKind = 'text' | 'integer';

export const SYNCED_TABLES = {
  notebooks: {
    owner_id: 'text', name: 'text', stack: 'text', is_default: 'integer', created_by: 'text',
    created_at: 'text', updated_at: 'text',
  },
  notes: {
    owner_id: 'text', notebook_id: 'text', title: 'text', snippet: 'text', plain_text: 'text',
    content_bytes: 'integer', word_count: 'integer', char_count: 'integer', has_todo_open: 'integer',
    has_todo_done: 'integer', has_encrypted: 'integer', thumbnail_attachment_id: 'text', source: 'text',
    source_url: 'text', author: 'text', is_template: 'integer', pinned_at: 'text', created_by: 'text',
    updated_by: 'text', created_at: 'text', updated_at: 'text', trashed_at: 'text', events: 'text',
  },
  note_updates: { note_id: 'text', owner_id: 'text', update_b64: 'text', created_by: 'text', created_at: 'text' },
  tags: { owner_id: 'text', name: 'text', parent_id: 'text', created_at: 'text', updated_at: 'text' },
  note_tags: { note_id: 'text', tag_id: 'text', owner_id: 'text' },
  attachments: {
    note_id: 'text', owner_id: 'text', sha256: 'text', mime: 'text', size_bytes: 'integer', file_name: 'text',
    width: 'integer', height: 'integer', is_inline: 'integer', status: 'text', extract_status: 'text',
    extracted_text: 'text', created_at: 'text',
  },
  saved_searches: { owner_id: 'text', name: 'text', query: 'text', created_at: 'text' },
  shortcuts: {
    owner_id: 'text', note_id: 'text', notebook_id: 'text', tag_id: 'text', saved_search_id: 'text',
    stack: 'text', position: 'integer',
  },
  preferences: { user_id: 'text', key: 'text', value: 'text' },
  profiles: { display_name: 'text', default_notebook_id: 'text', timezone: 'text' },
  notebook_shares: {
    notebook_id: 'text', owner_id: 'text', recipient_id: 'text', recipient_email: 'text', role: 'text',
    status: 'text',
  },
  note_shares: {
    note_id: 'text', owner_id: 'text', recipient_id: 'text', recipient_email: 'text', role: 'text', status: 'text',
  },
  reminders: { user_id: 'text', note_id: 'text', event_id: 'text', offset_min: 'integer', acked_until: 'text' },
} as const satisfies Record<string, Record<string, ColumnKind>>;

export type TableName = keyof typeof SYNCED_TABLES;
export type CellValue = string | number | null;
/** A row of a replicated table: `id` plus its columns (absent columns read as null). */
export type Row = { id: string } & Record<string, CellValue>;

export const TABLE_NAMES = Object.keys(SYNCED_TABLES) as TableName[];

export function isTableName(name: string): name is TableName {
  return Object.prototype.hasOwnProperty.call(SYNCED_TABLES, name);
}

export function columnsOf(table: TableName): string[] {
  return Object.keys(SYNCED_TABLES[table]);
}

export function columnKind(table: TableName, column: string): ColumnKind | undefined {
  const cols: Record<string, ColumnKind> = SYNCED_TABLES[table];
  return Object.prototype.hasOwnProperty.call(cols, column) ? cols[column] : undefined;
}

/** Column that names the user a row belongs to (its own sync bucket). */
export const OWNER_COLUMN: Record<TableName, string> = {
  notebooks: 'owner_id', notes: 'owner_id', note_updates: 'owner_id', tags: 'owner_id', note_tags: 'owner_id',
  attachments: 'owner_id', saved_searches: 'owner_id', shortcuts: 'owner_id', preferences: 'user_id',
  profiles: 'id', notebook_shares: 'owner_id', note_shares: 'owner_id', reminders: 'user_id',
};

/** Tables whose rows hang off one note and travel with it into shared scopes. */
export const NOTE_CHILD_TABLES = ['note_updates', 'note_tags', 'attachments'] as const;
export type NoteChildTable = (typeof NOTE_CHILD_TABLES)[number];

export function tableDdl(table: TableName): string {
  const cols = columnsOf(table).map((c) => `${c} ${columnKind(table, c) === 'integer' ? 'INTEGER' : 'TEXT'}`);
  return `CREATE TABLE IF NOT EXISTS ${table} (id TEXT PRIMARY KEY, ${cols.join(', ')})`;
}

/** The JSON text a sync PUT carries: all columns except `id`, in declared order. */
export function rowData(table: TableName, row: Row): string {
  const out: Record<string, CellValue> = {};
  for (const c of columnsOf(table)) out[c] = row[c] ?? null;
  return JSON.stringify(out);
}
