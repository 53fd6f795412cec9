import { describe, expect, it } from 'vitest';
import { parseEvents } from './events';
import {
  buildNoteSummaries,
  buildRecords,
  createRecordsBuilder,
  isSharedWithUser,
  noteRole,
  notebookRole,
  type Records,
  type SessionUser,
} from './records';
import { emptyTables, WATCH_QUERIES, type RawTables } from './rows';

const USER: SessionUser = { id: 'u1', email: 'ann.lee@example.com', name: null };

function build(tables: Partial<RawTables>, language: 'en' | 'ru' = 'en', user = USER): Records {
  return buildRecords({ ...emptyTables(), ...tables }, { user, language });
}

describe('records from rows', () => {
  it('applies the defaults of a sparse row', () => {
    const r = build({
      notes: [{ id: 'n1', notebook_id: 'b1' }],
      attachments: [{ id: 'a1', note_id: 'n1' }],
      notebooks: [{ id: 'b1', name: 'Work', created_at: '2024-01-01T00:00:00.000Z' }],
      tags: [{ id: 't1', name: 'x', created_at: '2024-02-01T00:00:00.000Z' }],
      notebook_shares: [{ id: 's1', notebook_id: 'b1', owner_id: 'u2' }],
      shortcuts: [{ id: 'sc1', tag_id: 't1' }],
      reminders: [{ id: 'r1', user_id: 'u1', note_id: 'n1', event_id: 'e1' }],
    });
    expect(r.notes[0]).toMatchObject({
      ownerId: 'u1',
      title: '',
      plainText: '',
      wordCount: 0,
      source: 'app',
      sourceUrl: null,
      isTemplate: false,
      trashedAt: null,
      events: [],
    });
    expect(r.attachments[0]).toMatchObject({
      sizeBytes: 0,
      fileName: null,
      width: null,
      status: 'ready',
      dataUrl: '/api/attachments/a1/raw',
    });
    expect(r.notebooks[0]).toMatchObject({
      ownerId: 'u1',
      stack: null,
      updatedAt: '2024-01-01T00:00:00.000Z',
    });
    expect(r.tags[0]).toMatchObject({ parentId: null, updatedAt: '2024-02-01T00:00:00.000Z' });
    expect(r.shares[0]).toMatchObject({
      targetType: 'notebook',
      targetId: 'b1',
      role: 'view',
      status: 'pending',
      recipientId: null,
      recipientEmail: '',
    });
    expect(r.shortcuts[0]).toEqual({ id: 'sc1', target: { kind: 'tag', id: 't1' }, position: 0 });
    expect(r.reminders[0]).toEqual({
      id: 'r1',
      noteId: 'n1',
      eventId: 'e1',
      offsetMin: 0,
      ackedUntil: null,
    });
  });

  it.each([
    [1, true],
    [true, true],
    ['1', true],
    [0, false],
    ['true', false],
    [2, false],
    [null, false],
  ] as const)('reads the flag %j as %s', (value, expected) => {
    const r = build({ notes: [{ id: 'n', has_todo_open: value, is_template: value }] });
    expect(r.notes[0]!.hasTodoOpen).toBe(expected);
    expect(r.notes[0]!.isTemplate).toBe(expected);
  });

  it('turns numbers given as text into numbers and keeps text or null apart', () => {
    const r = build({
      notes: [{ id: 'n', word_count: '12', char_count: 'x', pinned_at: '', source: 'import' }],
      attachments: [{ id: 'a', width: '640', height: null, size_bytes: 10n }],
    });
    expect(r.notes[0]).toMatchObject({ wordCount: 12, charCount: 0, pinnedAt: '', source: 'import' });
    expect(r.attachments[0]).toMatchObject({ width: 640, height: null, sizeBytes: 10 });
  });

  it('takes the first set column as the shortcut target and drops a row without one', () => {
    const r = build({
      shortcuts: [
        { id: 'a', note_id: '', notebook_id: 'b1', tag_id: 't1', position: 2 },
        { id: 'b', stack: 'Projects', position: '1' },
        { id: 'c', position: 0 },
      ],
    });
    expect(r.shortcuts).toEqual([
      { id: 'b', target: { kind: 'stack', name: 'Projects' }, position: 1 },
      { id: 'a', target: { kind: 'notebook', id: 'b1' }, position: 2 },
    ]);
  });

  it('keeps only the user’s reminders', () => {
    const r = build({
      reminders: [
        { id: 'r1', user_id: 'u1', note_id: 'n', event_id: 'e' },
        { id: 'r2', user_id: 'u2', note_id: 'n', event_id: 'e' },
      ],
    });
    expect(r.reminders.map((x) => x.id)).toEqual(['r1']);
  });

  it('parses preferences and skips values that are not JSON', () => {
    const r = build({
      preferences: [
        { id: 'p1', key: 'theme', value: '"dark"' },
        { id: 'p2', key: 'recentSearches', value: '["a","b"]' },
        { id: 'p3', key: 'editorSize', value: 'large' },
        { id: 'p4', key: '__proto__', value: '{"polluted":true}' },
      ],
    });
    expect(r.preferences.theme).toBe('dark');
    expect(r.preferences.recentSearches).toEqual(['a', 'b']);
    expect('editorSize' in r.preferences).toBe(false);
    expect(Object.getPrototypeOf(r.preferences)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it.each([
    ['profile row with a name', [{ id: 'u1', display_name: 'Ann', timezone: 'Europe/Riga' }], USER, 'Ann', 'Europe/Riga'],
    ['profile row without a name', [{ id: 'u1', display_name: null }], { ...USER, name: 'A. Lee' }, 'A. Lee', 'UTC'],
    ['no profile row', [{ id: 'u2', display_name: 'Other' }], USER, 'ann.lee', 'UTC'],
  ])('profile: %s', (_, profiles, user, displayName, timezone) => {
    const r = build({ profiles }, 'en', user);
    expect(r.profile).toEqual({ id: 'u1', email: USER.email, displayName, timezone });
  });

  describe('default notebook name', () => {
    const cases = [
      ['inbox', 'en', 'Inbox'],
      ['inbox', 'ru', 'Входящие'],
      ['ВХОДЯЩИЕ', 'en', 'Inbox'],
      ['Входящие', 'ru', 'Входящие'],
      ['Projects', 'ru', 'Projects'],
    ] as const;
    it.each(cases)('default named %s in %s shows as %s', (name, language, shown) => {
      const r = build({ notebooks: [{ id: 'b', name, is_default: 1, owner_id: 'u1' }] }, language);
      expect(r.notebooks[0]!.name).toBe(shown);
    });

    it('leaves a notebook that is not the user’s default alone', () => {
      const r = build(
        {
          notebooks: [
            { id: 'b1', name: 'inbox', is_default: 0 },
            { id: 'b2', name: 'inbox', is_default: 1, owner_id: 'u2' },
          ],
        },
        'ru',
      );
      expect(r.notebooks.map((nb) => [nb.name, nb.isDefault])).toEqual([
        ['inbox', false],
        ['inbox', false],
      ]);
    });
  });

  it('counts usage over own rows, each stored file once', () => {
    const r = build({
      notebooks: [
        { id: 'b1', owner_id: 'u1' },
        { id: 'b2', owner_id: null },
        { id: 'b3', owner_id: 'u2' },
      ],
      notes: [
        { id: 'n1', owner_id: 'u1' },
        { id: 'n2', owner_id: null, trashed_at: '2024-01-01T00:00:00.000Z' },
        { id: 'n3', owner_id: 'u2' },
      ],
      tags: [{ id: 't1' }, { id: 't2', owner_id: 'u2' }],
      attachments: [
        { id: 'a1', note_id: 'n1', sha256: 'aa', size_bytes: 100 },
        { id: 'a2', note_id: 'n2', sha256: 'aa', size_bytes: 100 },
        { id: 'a3', note_id: 'n2', sha256: 'bb', size_bytes: 5 },
        { id: 'a4', note_id: 'n3', sha256: 'cc', size_bytes: 1000 },
        { id: 'a5', note_id: 'n1', sha256: null, size_bytes: 7 },
        { id: 'a6', note_id: 'n1', sha256: null, size_bytes: 7 },
      ],
    });
    expect(r.usage).toEqual({
      notes: 1,
      notesTrashed: 1,
      notebooks: 2,
      tags: 2,
      attachments: 5,
      storageBytes: 119,
    });
  });
});

describe('rebuilding after one table changed', () => {
  const base: RawTables = {
    ...emptyTables(),
    notebooks: [{ id: 'b1', owner_id: 'u1', name: 'Inbox', is_default: 1 }],
    notes: [{ id: 'n1', owner_id: 'u1' }],
    tags: [{ id: 't1' }],
    attachments: [{ id: 'a1', note_id: 'n2', sha256: 'aa', size_bytes: 10 }],
    profiles: [{ id: 'u1', display_name: 'Ann' }],
    preferences: [{ id: 'p1', key: 'language', value: '"en"' }],
  };
  const parts = ['notebooks', 'notes', 'tags', 'attachments', 'profile', 'preferences', 'usage'] as const;

  it.each([
    { change: 'tags', next: { ...base, tags: [{ id: 't1' }, { id: 't2' }] }, language: 'en', rebuilt: ['tags', 'usage'] },
    { change: 'language', next: base, language: 'ru', rebuilt: ['notebooks'] },
    // The attachments count only those of own notes, so new notes convert them again.
    {
      change: 'notes',
      next: { ...base, notes: [{ id: 'n1', owner_id: 'u1' }, { id: 'n2', owner_id: 'u1' }] },
      language: 'en',
      rebuilt: ['notes', 'attachments', 'usage'],
    },
    { change: 'nothing', next: { ...base }, language: 'en', rebuilt: [] },
  ] as const)('keeps every part but what a change of $change touches', ({ next, language, rebuilt }) => {
    const build = createRecordsBuilder(USER);
    const before = build(base, 'en');
    const after = build(next, language);
    for (const part of parts) {
      if ((rebuilt as readonly string[]).includes(part)) expect(after[part], part).not.toBe(before[part]);
      else expect(after[part], part).toBe(before[part]);
    }
    // What a fresh build gives, identity aside.
    expect(after).toEqual(buildRecords(next, { user: USER, language }));
  });
});

describe('notes kept between results of the notes query', () => {
  const row = (id: string, extra: Record<string, string | number | null> = {}) => ({
    id, owner_id: 'u1', notebook_id: 'b1', title: `Title ${id}`, plain_text: `text ${id}`, updated_at: '2026-01-01',
    events: '[{"id":"e1","start":"2026-02-01T10:00"}]', ...extra,
  });
  const base = [row('n1'), row('n2'), row('n3')];
  const attachments = [{ id: 'a1', note_id: 'n2', sha256: 'aa', size_bytes: 10 }];

  it.each([
    { change: 'nothing', notes: base.map((r) => ({ ...r })), kept: ['n1', 'n2', 'n3'], sameOwnIds: true },
    { change: 'one text', notes: [row('n1'), row('n2', { plain_text: 'new' }), row('n3')], kept: ['n1', 'n3'], sameOwnIds: true },
    { change: 'a column read only for events', notes: [row('n1', { events: null }), row('n2'), row('n3')], kept: ['n2', 'n3'], sameOwnIds: true },
    { change: 'a number given as text', notes: [row('n1', { word_count: '3' }), row('n2'), row('n3')], kept: ['n2', 'n3'], sameOwnIds: true },
    { change: 'the owner', notes: [row('n1', { owner_id: 'u2' }), row('n2'), row('n3')], kept: ['n2', 'n3'], sameOwnIds: false },
    { change: 'the order', notes: [row('n3'), row('n1'), row('n2')], kept: ['n1', 'n2', 'n3'], sameOwnIds: false },
    { change: 'a deletion', notes: [row('n1'), row('n3')], kept: ['n1', 'n3'], sameOwnIds: false },
    { change: 'a new note', notes: [row('n1'), row('n4'), row('n2'), row('n3')], kept: ['n1', 'n2', 'n3'], sameOwnIds: false },
    { change: 'an id reused for other text', notes: [row('n1'), row('n2'), row('n3', { title: 'Other' })], kept: ['n1', 'n2'], sameOwnIds: true },
  ])('after $change, keeps the unchanged notes only', ({ notes, kept, sameOwnIds }) => {
    const build = createRecordsBuilder(USER);
    const before = build({ ...emptyTables(), notes: base, attachments }, 'en');
    const after = build({ ...emptyTables(), notes, attachments }, 'en');
    const byId = new Map(before.notes.map((n) => [n.id, n]));
    expect(after.notes.filter((n) => n === byId.get(n.id)).map((n) => n.id).sort()).toEqual(kept);
    // Attachments are counted over own notes: converted again only when those may differ.
    expect(after.attachments === before.attachments).toBe(sameOwnIds);
    expect(after).toEqual(buildRecords({ ...emptyTables(), notes, attachments }, { user: USER, language: 'en' }));
  });
});

describe('a note kept between results', () => {
  // Every column the notes query reads must take part in the comparison, or a change of it
  // would leave the old note on screen and in the search index.
  const columns = /^SELECT (.*) FROM notes$/.exec(WATCH_QUERIES.notes)![1]!.split(', ');
  it.each(columns.filter((c) => c !== 'id'))('is replaced when %s changes', (column) => {
    const build = createRecordsBuilder(USER);
    const row = { ...Object.fromEntries(columns.map((c) => [c, null])), id: 'n1' };
    const before = build({ ...emptyTables(), notes: [row] }, 'en').notes[0];
    const after = build({ ...emptyTables(), notes: [{ ...row, [column]: '1' }] }, 'en').notes[0];
    expect(after).not.toBe(before);
  });
});

describe('note summaries', () => {
  it('converts what a list row shows', () => {
    expect(
      buildNoteSummaries([
        { id: 'n1', title: null, snippet: undefined, updated_at: '2025-01-01' },
        { id: 'n2', title: 'Plan', snippet: 'first line', updated_at: null },
      ]),
    ).toEqual([
      { id: 'n1', title: '', snippet: '', updatedAt: '2025-01-01' },
      { id: 'n2', title: 'Plan', snippet: 'first line', updatedAt: '' },
    ]);
  });
});

describe('access role', () => {
  const r = build({
    notebooks: [{ id: 'b2', owner_id: 'u2' }],
    notebook_shares: [{ id: 's1', notebook_id: 'b2', owner_id: 'u2', recipient_id: 'u1', role: 'edit' }],
    note_shares: [
      { id: 's2', note_id: 'n2', owner_id: 'u2', recipient_id: 'u1', role: 'full', status: 'accepted' },
      { id: 's3', note_id: 'n3', owner_id: 'u2', recipient_id: 'u1', role: 'view' },
      { id: 's4', note_id: 'n4', owner_id: 'u2', recipient_id: 'u3', role: 'full' },
    ],
  });
  it.each([
    ['own note', { id: 'n1', ownerId: 'u1', notebookId: 'b1' }, 'owner'],
    ['note share stronger than notebook share', { id: 'n2', ownerId: 'u2', notebookId: 'b2' }, 'full'],
    ['notebook share stronger than note share', { id: 'n3', ownerId: 'u2', notebookId: 'b2' }, 'edit'],
    ['someone else’s share only', { id: 'n4', ownerId: 'u2', notebookId: 'b9' }, null],
  ] as const)('%s', (_, note, role) => {
    expect(noteRole(r, 'u1', note)).toBe(role);
  });

  it('gives notebooks the notebook share and tells accepted shares apart', () => {
    expect(notebookRole(r, 'u1', { id: 'b2', ownerId: 'u2' })).toBe('edit');
    expect(notebookRole(r, 'u1', { id: 'b3', ownerId: 'u2' })).toBeNull();
    expect(r.shares.filter((s) => isSharedWithUser(s, 'u1')).map((s) => s.id)).toEqual(['s2']);
  });
});

describe('events column', () => {
  it('keeps entries with a text id and a valid start only', () => {
    const text = JSON.stringify([
      { id: 'a', start: '2024-02-29', end: '2024-03-01', title: 'Leap', task: true, done: 1 },
      { id: 'b', start: '2023-02-29' },
      { id: 'c', start: '2024-05-01T24:00' },
      { id: 7, start: '2024-05-01' },
      'x',
      { id: 'd', start: '2024-05-01T09:30', end: 'soon', tz: 'Europe/Riga' },
    ]);
    expect(parseEvents(text)).toEqual([
      { id: 'a', start: '2024-02-29', end: '2024-03-01', tz: null, repeat: null, title: 'Leap', task: true, done: false },
      { id: 'd', start: '2024-05-01T09:30', end: null, tz: 'Europe/Riga', repeat: null, title: '', task: false, done: false },
    ]);
  });

  it.each([null, '', 'not json', '{"id":"a","start":"2024-01-01"}'])('yields nothing for %j', (v) => {
    expect(parseEvents(v)).toEqual([]);
  });
});
