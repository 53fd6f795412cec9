// Rebuild cost of the records at a large account's size, next to the cost of merely copying
// the same raw rows (the floor for any rebuild). Run: npx vitest bench --run
import { bench, describe } from 'vitest';
import { buildRecords } from './records';
import type { RawTables } from './rows';

const USER = { id: 'u1', email: 'ann@example.com' };
const iso = (i: number) => new Date(Date.UTC(2024, 0, 1) + i * 60_000).toISOString();
const words = 'plan meeting draft report budget review notes idea garden travel '.repeat(40);

function fixture(): RawTables {
  const notebooks = Array.from({ length: 50 }, (_, i) => ({
    id: `nb-${i}`,
    owner_id: i < 45 ? 'u1' : 'u2',
    name: i === 0 ? 'Inbox' : `Notebook ${i}`,
    stack: i % 5 === 0 ? `Stack ${i / 5}` : null,
    is_default: i === 0 ? 1 : 0,
    created_by: 'u1',
    created_at: iso(i),
    updated_at: iso(i + 1),
  }));
  const notes = Array.from({ length: 10_000 }, (_, i) => ({
    id: `note-${i}`,
    owner_id: i % 20 === 0 ? 'u2' : 'u1',
    notebook_id: `nb-${i % 50}`,
    title: `Note number ${i}`,
    snippet: words.slice(i % 50, (i % 50) + 300),
    plain_text: words.slice(i % 50),
    word_count: 400,
    char_count: 2600,
    content_bytes: 5200,
    has_todo_open: i % 3 === 0 ? 1 : 0,
    has_todo_done: i % 4 === 0 ? 1 : 0,
    thumbnail_attachment_id: i % 2 === 0 ? `att-${i / 2}` : null,
    source: i % 7 === 0 ? null : 'app',
    source_url: null,
    is_template: i % 100 === 0 ? 1 : 0,
    pinned_at: i % 50 === 0 ? iso(i) : null,
    created_at: iso(i),
    updated_at: iso(i + 5),
    updated_by: 'u1',
    trashed_at: i % 25 === 0 ? iso(i + 9) : null,
    events:
      i % 10 === 0
        ? JSON.stringify([
            { id: 'e1', start: '2025-03-01', end: null, tz: null, repeat: null, title: 'Due', task: true, done: false },
            { id: 'e2', start: '2025-03-02T09:30', end: '2025-03-02T10:00', tz: 'Europe/Riga', repeat: null, title: 'Call', task: false, done: false },
          ])
        : '[]',
  }));
  const tags = Array.from({ length: 500 }, (_, i) => ({
    id: `tag-${i}`,
    owner_id: 'u1',
    name: `tag ${i}`,
    parent_id: i % 10 === 0 ? null : `tag-${i - (i % 10)}`,
    created_at: iso(i),
    updated_at: iso(i),
  }));
  const note_tags = Array.from({ length: 20_000 }, (_, i) => ({
    id: `link-${i}`,
    note_id: `note-${i % 10_000}`,
    tag_id: `tag-${(i * 7) % 500}`,
    owner_id: 'u1',
  }));
  const attachments = Array.from({ length: 5_000 }, (_, i) => ({
    id: `att-${i}`,
    note_id: `note-${i * 2}`,
    owner_id: 'u1',
    sha256: (i % 4500).toString(16).padStart(64, '0'),
    mime: i % 3 === 0 ? 'application/pdf' : 'image/png',
    size_bytes: 10_000 + i,
    file_name: `file-${i}.png`,
    width: 800,
    height: 600,
    is_inline: i % 3 === 0 ? 0 : 1,
    status: i % 50 === 0 ? null : 'ready',
    extracted_text: i % 3 === 0 ? 'some extracted text' : null,
    created_at: iso(i),
  }));
  return {
    notebooks,
    notes,
    tags,
    note_tags,
    attachments,
    saved_searches: [{ id: 's1', owner_id: 'u1', name: 'Todo', query: 'todo:open', created_at: iso(1) }],
    shortcuts: [{ id: 'sc1', owner_id: 'u1', notebook_id: 'nb-1', position: 0 }],
    preferences: [{ id: 'p1', user_id: 'u1', key: 'theme', value: '"dark"' }],
    profiles: [{ id: 'u1', display_name: 'Ann', timezone: 'UTC' }],
    notebook_shares: [],
    note_shares: [],
    reminders: [],
  };
}

const raw = fixture();
const OPTIONS = { time: 3000, warmupTime: 500 };
let sink: unknown;

describe('snapshot rebuild: 10k notes, 50 notebooks, 500 tags, 20k links, 5k attachments', () => {
  bench('rebuild all records', () => {
    sink = buildRecords(raw, { user: USER, language: 'en' });
  }, OPTIONS);

  bench('copy the raw row arrays (each row copied)', () => {
    const copy: Record<string, unknown[]> = {};
    for (const [table, rows] of Object.entries(raw)) {
      copy[table] = (rows as readonly object[]).map((row) => ({ ...row }));
    }
    sink = copy;
  }, OPTIONS);

  bench('copy the raw row arrays (arrays only)', () => {
    const copy: Record<string, unknown[]> = {};
    for (const [table, rows] of Object.entries(raw)) copy[table] = (rows as readonly object[]).slice();
    sink = copy;
  }, OPTIONS);
});

export { sink };
