import { describe, expect, it } from 'vitest';
import { buildRecords, createRecordsBuilder } from '../data/records';
import type { RawTables } from '../data/rows';
import { buildIndex, createIndexer } from './searchIndex';
import { rawTables, records, type RecordsSpec } from './testRecords';

const spec: RecordsSpec = {
  notebooks: [
    { id: 'inbox', name: 'inbox', isDefault: true },
    { id: 'work', name: 'Work Stuff', stack: 'Jobs' },
  ],
  tags: [
    { id: 't1', name: 'Café' },
    { id: 't2', name: 'Ёж' },
  ],
  notes: [
    {
      id: 'n1',
      title: 'Co-op',
      text: 'Big  plan!',
      notebook: 'inbox',
      tags: ['Café', 'Ёж'],
      files: [
        { id: 'a1', mime: 'Application/PDF', name: 'Scan 1.pdf', text: 'Total: 12' },
        { id: 'a2', mime: 'image/png' },
      ],
    },
    { id: 'n2', notebook: 'work', trashed: '2026-01-02T00:00:00.000Z' },
    { id: 'n3', title: 'Lost', notebook: 'gone' },
  ],
};

describe('search entries', () => {
  it('hold what queries look at', () => {
    const index = buildIndex(records(spec, 'ru'));
    expect(index.live.map((e) => e.note.id)).toEqual(['n1', 'n3']);
    expect(index.all.map((e) => e.note.id)).toEqual(['n1', 'n2', 'n3']);
    const [n1, n2, n3] = index.all;
    expect(n1).toMatchObject({
      haystack: ' co op big plan cafe еж total 12 scan 1 pdf',
      title: ' co op',
      tags: ['café', 'ёж'],
      // The record names the default notebook in the interface language.
      notebook: 'входящие',
      stockDefault: true,
      stack: '',
      mimes: ['application/pdf', 'image/png'],
    });
    expect(n2).toMatchObject({ haystack: ' ', title: ' ', notebook: 'work stuff', stockDefault: false, stack: 'jobs' });
    expect(n3).toMatchObject({ notebook: '', stockDefault: false, stack: '' });
  });
});

describe('the indexer between snapshots', () => {
  const user = { id: 'u1', email: 'ann@example.com' };
  // Each snapshot brings fresh records (and fresh strings), as the live queries do.
  const next = (raw: RawTables) => buildRecords(structuredClone(raw), { user, language: 'en' });
  const big: RecordsSpec = {
    notebooks: [{ id: 'nb', name: 'Notes' }],
    tags: [{ id: 't1', name: 'Alpha' }],
    notes: Array.from({ length: 50 }, (_, i) => ({
      id: `n${i}`,
      title: `Note ${i}`,
      text: `text of note ${i}`,
      tags: i % 2 ? ['Alpha'] : [],
      files: i % 5 ? [] : [{ id: `f${i}`, mime: 'application/pdf', text: `page ${i}` }],
    })),
  };

  it('normalises only what changed', () => {
    const indexer = createIndexer();
    const raw = rawTables(big);
    indexer(next(raw));
    expect(indexer.lastBuild).toEqual({ notes: 50, attachments: 10 });

    const edited = structuredClone(raw);
    edited.notes = edited.notes.map((r) => (r.id === 'n7' ? { ...r, plain_text: 'rewritten' } : r));
    const index = indexer(next(edited));
    expect(indexer.lastBuild).toEqual({ notes: 1, attachments: 0 });
    expect(index.all[7]!.haystack).toBe(' note 7 rewritten alpha');
    expect(index.all[8]!.haystack).toBe(' note 8 text of note 8');

    const renamed = structuredClone(edited);
    renamed.tags = [{ id: 't1', name: 'Beta', created_at: '2026-01-01T00:00:00.000Z' }];
    renamed.attachments = renamed.attachments.map((r) => (r.id === 'f10' ? { ...r, extracted_text: 'new page' } : r));
    const afterRename = indexer(next(renamed));
    expect(indexer.lastBuild).toEqual({ notes: 0, attachments: 1 });
    expect(afterRename.all[7]!.haystack).toBe(' note 7 rewritten beta');
    expect(afterRename.all[10]!.haystack).toBe(' note 10 text of note 10 new page');
    expect(afterRename.all[7]!.tags).toEqual(['beta']);
  });

  it('keeps the entries of notes the records kept, and follows their tags', () => {
    // One records builder for every snapshot, as the data store has: unchanged notes stay the
    // same objects, and their entries must still follow a renamed tag or a changed file.
    const build = createRecordsBuilder(user);
    const indexer = createIndexer();
    const raw = rawTables(big);
    const first = indexer(build(structuredClone(raw), 'en'));
    const edited = structuredClone(raw);
    edited.notes = edited.notes.map((r) => (r.id === 'n7' ? { ...r, plain_text: 'rewritten' } : r));
    const second = indexer(build(edited, 'en'));
    expect(indexer.lastBuild).toEqual({ notes: 1, attachments: 0 });
    expect(second.all.filter((e, i) => e !== first.all[i]).map((e) => e.note.id)).toEqual(['n7']);
    expect(second.all[7]!.haystack).toBe(' note 7 rewritten alpha');

    const renamed = { ...edited, tags: [{ id: 't1', name: 'Beta' }] };
    renamed.attachments = edited.attachments.map((r) => (r.id === 'f10' ? { ...r, extracted_text: 'new page' } : r));
    const third = indexer(build(renamed, 'en'));
    expect(third.all[9]!.note).toBe(second.all[9]!.note);
    expect(third.all[9]!.haystack).toBe(' note 9 text of note 9 beta');
    expect(third.all[9]!.tags).toEqual(['beta']);
    expect(third.all[10]!.haystack).toBe(' note 10 text of note 10 new page');
    expect(third.all.map((e) => e.haystack)).toEqual(buildIndex(next(renamed)).all.map((e) => e.haystack));
  });

  it('follows notes that come and go', () => {
    const indexer = createIndexer();
    const raw = rawTables(big);
    indexer(next(raw));
    const fewer = { ...raw, notes: raw.notes.slice(0, 5), attachments: [] };
    const index = indexer(next(fewer));
    expect(index.all).toHaveLength(5);
    expect(index.all[0]!.mimes).toEqual([]);
    // Notes in another order are not mistaken for those that stood there before.
    const reversed = indexer(next({ ...raw, notes: raw.notes.slice().reverse() }));
    expect(reversed.all[0]!.haystack).toBe(' note 49 text of note 49 alpha');
    expect(reversed.all[49]!.haystack).toBe(' note 0 text of note 0 page 0');
    // A note that comes back with other text is not mistaken for the one that left.
    const back = { ...raw, notes: raw.notes.map((r) => (r.id === 'n40' ? { ...r, title: 'Returned' } : r)) };
    expect(indexer(next(back)).all[40]!.title).toBe(' returned');
  });
});
