import { describe, expect, it } from 'vitest';
import { createServiceClient } from '../data/api';
import { loadChanges, loadVersions, markSeen, type Changes, type VersionSummary } from './api';
import {
  changesHeading, changesLagBehind, editedByLine, editorsText, previousVersion, stepAuthors, summaryLine,
} from './views';

const version = (id: string, createdAt: string, editedBy: string[] = []): VersionSummary => ({
  id, title: '', createdAt, contentBytes: 0, createdBy: null, editedBy,
});

const changes = (over: Partial<Changes> = {}): Changes => ({
  since: null,
  current: { versionId: 'm1', content: null, title: '' },
  steps: [],
  fresh: true,
  authors: [{ id: 'bob', name: 'Bob' }],
  people: [{ id: 'ann', name: 'Ann' }, { id: 'bob', name: 'Bob' }],
  ...over,
});

describe('history page texts', () => {
  it('compares a version with the latest one made before it', () => {
    const list = [version('c', '2026-03-03T10:00:00.000Z'), version('a', '2026-03-01T10:00:00.000Z'), version('b', '2026-03-02T10:00:00.000Z')];
    expect(previousVersion(list, list[0]!)?.id).toBe('b');
    expect(previousVersion(list, list[2]!)?.id).toBe('a');
    expect(previousVersion(list, list[1]!)).toBeNull();
  });

  it.each([
    [['bob', 'ann'], 'Bob, Ann'],
    [['gone'], 'someone else'],
    [[], 'someone else'],
  ])('names the editors %j', (ids, expected) => {
    const authors = [{ id: 'ann', name: 'Ann' }, { id: 'bob', name: 'Bob' }];
    expect(editorsText(version('v', '2026-01-01T00:00:00.000Z', ids), authors, 'en')).toBe(expected);
  });

  const at = '2026-03-05T12:00:00.000Z';
  it.each([
    [at, { added: 1, removed: 0, changed: 2 }, false, /^Compared with the version from .+ · 1 added, 2 changed$/],
    [at, { added: 0, removed: 0, changed: 0 }, false, /^Compared with the version from .+ · no changes in the text or title$/],
    [at, { added: 0, removed: 0, changed: 0 }, true, /^Compared with the version from .+ · only the title changed$/],
    [null, { added: 3, removed: 0, changed: 0 }, true, /^The first version: all of it is new · 3 added$/],
  ] as const)('summary %#', (previous, counts, titleChanged, expected) => {
    const title = titleChanged ? [{ op: 'ins' as const, text: 'T' }] : [{ op: 'keep' as const, text: 'T' }];
    expect(summaryLine(previous, counts, title, 'en')).toMatch(expected);
  });

  it('says the counts in Russian', () => {
    expect(summaryLine(null, { added: 0, removed: 2, changed: 1 }, [], 'ru')).toBe('Первая версия: всё в ней новое · удалено: 2, изменено: 1');
  });
});

describe('changes view texts', () => {
  const since = { createdAt: '2026-03-05T12:00:00.000Z', content: null, title: '' };
  it.each([
    [true, null, /^Changes since you got access$/],
    [true, since, /^Changes since the version you saw, from .+2026/],
    [false, null, /^Others' last changes, already seen$/],
    [false, since, /^Others' last changes, already seen; compared with the version from .+2026/],
  ] as const)('heading when fresh is %s', (fresh, s, expected) => {
    expect(changesHeading(changes({ fresh, since: s }), 'en')).toMatch(expected);
  });

  it('lists each step author once, the user last, with their last step', () => {
    const steps = [
      { content: null, title: '', createdBy: 'ann', createdAt: '1' },
      { content: null, title: '', createdBy: 'bob', createdAt: '2' },
      { content: null, title: '', createdBy: 'eve', createdAt: '3' },
      { content: null, title: '', createdBy: 'bob', createdAt: '4' },
    ];
    expect(stepAuthors(changes({ steps }), 'ann', 'en')).toEqual([
      { id: 'bob', name: 'Bob', at: '4' },
      { id: 'eve', name: 'a collaborator', at: '3' },
      { id: 'ann', name: 'you', at: '1' },
    ]);
  });

  const now = new Date('2026-03-05T12:10:00.000Z');
  const edit = (updatedBy: string) => ({ updatedBy, updatedAt: '2026-03-05T12:00:00.000Z', ownerId: 'own' });
  it.each([
    ['ann', 'Edited by you, 10 min ago'],
    ['bob', 'Edited by Bob, 10 min ago'],
    ['own', 'Edited by the owner, 10 min ago'],
    ['eve', 'Edited by a collaborator, 10 min ago'],
  ])('names the last editor %s', (by, expected) => {
    expect(editedByLine(edit(by), 'ann', [{ id: 'bob', name: 'Bob' }], now, 'en')).toBe(expected);
  });

  it.each([
    ['the user changed it last', 'ann', [['bob', '2026-03-05T11:00:00.000Z']], false],
    ['the last step is the editor’s and recent', 'bob', [['bob', '2026-03-05T11:59:55.000Z']], false],
    ['the last step is someone else’s', 'bob', [['eve', '2026-03-05T12:00:00.000Z']], true],
    ['the editor’s last step is older than 10 s', 'bob', [['bob', '2026-03-05T11:59:49.000Z']], true],
    ['there are no steps', 'bob', [], true],
  ] as const)('asks again when %s: %s', (_name, by, steps, expected) => {
    const list = steps.map(([createdBy, createdAt]) => ({ content: null, title: '', createdBy, createdAt }));
    expect(changesLagBehind(edit(by), 'ann', changes({ steps: list }))).toBe(expected);
  });
});

describe('history routes', () => {
  const answering = (body: unknown, status = 200) => {
    const calls: Array<{ url: string; body: unknown }> = [];
    const fetch = (async (url: string, init: RequestInit) => {
      calls.push({ url, body: init.body ? JSON.parse(init.body as string) : undefined });
      return new Response(JSON.stringify(body), { status });
    }) as unknown as typeof globalThis.fetch;
    return { client: createServiceClient('account', { fetch, language: () => 'en' }), calls };
  };

  it('reads versions with defaults for what is missing', async () => {
    const { client, calls } = answering({
      versions: [{ id: 'v1', title: 'T', created_at: 'x', content_bytes: 5, created_by: 'a', edited_by: ['a', 7] }, { title: 'no id' }, 3],
      authors: [{ id: 'a', name: 'Ann' }, { name: 'nobody' }],
    });
    expect(await loadVersions(client, 'n/1')).toEqual({
      versions: [{ id: 'v1', title: 'T', createdAt: 'x', contentBytes: 5, createdBy: 'a', editedBy: ['a'] }],
      authors: [{ id: 'a', name: 'Ann' }],
    });
    expect(calls[0]!.url).toBe('/api/notes/n%2F1/versions');
  });

  it('reads changes of an older service', async () => {
    const { client } = answering({ changes: { current: { versionId: 'm', content: { type: 'doc' } }, fresh: 1 } });
    expect(await loadChanges(client, 'n')).toEqual({
      since: null,
      current: { versionId: 'm', content: { type: 'doc' }, title: '' },
      steps: [],
      fresh: false,
      authors: [],
      people: [],
    });
  });

  it('marks changes seen and ignores a failure to', async () => {
    const ok = answering({});
    await markSeen(ok.client, 'n', 'm1');
    await markSeen(ok.client, 'n', null);
    expect(ok.calls.map((c) => c.body)).toEqual([{ versionId: 'm1' }, {}]);
    await expect(markSeen(answering({ error: 'x' }, 500).client, 'n', 'm1')).resolves.toBeUndefined();
  });
});
