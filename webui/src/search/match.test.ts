import { describe, expect, it } from 'vitest';
import { searchNotes } from './match';
import { buildIndex } from './searchIndex';
import { records } from './testRecords';

// Wednesday, 16 December 2026, 15:30 local time.
const now = new Date(2026, 11, 16, 15, 30);
const at = (d: number, h = 10) => new Date(2026, 11, d, h).toISOString();

const index = buildIndex(
  records({
    notebooks: [
      { id: 'inbox', name: 'Inbox', isDefault: true },
      { id: 'work', name: 'Work', stack: 'Jobs' },
      { id: 'home', name: 'Home' },
    ],
    tags: [
      { id: 't1', name: 'Project' },
      { id: 't2', name: 'Projector' },
      { id: 't3', name: 'Café Talk' },
    ],
    notes: [
      { id: 'cafe', title: 'Café menu', text: 'Espresso and croissants', notebook: 'inbox', created: at(1) },
      { id: 'yolka', title: 'Ёлка', text: 'Новогодняя ёлка во дворе', notebook: 'inbox', created: at(2) },
      { id: 'coop', title: 'Co-op meeting', text: 'Agenda for the members', tags: ['Project'], created: at(10) },
      { id: 'apple', text: 'apple pie recipe', notebook: 'work', created: at(14), pinned: at(14) },
      { id: 'both', text: 'pear and apple', notebook: 'work', created: at(16, 9), todoOpen: true },
      { id: 'pear', text: 'pear jam', notebook: 'home', tags: ['Projector'], todoDone: true, created: at(15) },
      {
        id: 'scan',
        title: 'Scans',
        notebook: 'home',
        files: [{ id: 'f1', mime: 'application/pdf', name: 'march.pdf', text: 'Quarterly invoice total' }],
      },
      { id: 'photo', title: 'Holiday', files: [{ id: 'f2', mime: 'image/PNG', name: 'beach.png' }], source: 'web.clip' },
      { id: 'talk', title: 'Talk notes', tags: ['Café Talk'], updated: at(16, 12), source: null },
      { id: 'gone', title: 'apple pear', trashed: at(3) },
    ],
  }),
);

const find = (query: string) => searchNotes(index.live, query, now).map((n) => n.id);

describe('matching', () => {
  it.each([
    // Words match at the start of a word, across title, text, tags and attachments.
    ['cafe', ['cafe', 'talk']],
    ['CAFÉ', ['cafe', 'talk']],
    ['елка', ['yolka']],
    ['ёлк', ['yolka']],
    ['co-op', ['coop']],
    ['op', ['coop']],
    ['spresso', []],
    ['invoice', ['scan']],
    ['march', ['scan']],
    ['beach png', ['photo']],
    ['"new york"', []],
    ['"pear and app"', ['both']],
    ['"and apple pie"', []],
    ['"pear and', ['both']],
    ['apple pear', ['both']],
    ['any: apple pear', ['apple', 'both', 'pear']],
    ['any: apple pear notebook:Work', ['apple', 'both']],
    ['apple pear notebook:Work', ['both']],
    ['apple -pie', ['both']],
    ['-apple -pear', ['cafe', 'yolka', 'coop', 'scan', 'photo', 'talk']],
    ['foo:bar', []],
    ['meeting:members', ['coop']],
    // Fields.
    ['intitle:caf', ['cafe']],
    ['intitle:"menu caf"', ['cafe']],
    ['intitle:espresso', []],
    ['notebook:work', ['apple', 'both']],
    ['notebook:Inbox', ['cafe', 'yolka']],
    ['notebook:входящие', ['cafe', 'yolka']],
    ['-notebook:inbox -notebook:work', ['coop', 'pear', 'scan', 'photo', 'talk']],
    ['stack:jobs', ['apple', 'both']],
    ['stack:Home', []],
    ['tag:project', ['coop']],
    ['tag:proj*', ['coop', 'pear']],
    ['tag:"café talk"', ['talk']],
    ['-tag:*', ['cafe', 'yolka', 'apple', 'both', 'scan', 'photo']],
    ['tag:*', ['coop', 'pear', 'talk']],
    ['created:week', ['apple', 'both', 'pear']],
    ['created:week -created:day', ['apple', 'pear']],
    ['created:20261210 -created:20261215', ['coop', 'apple']],
    ['created:week-1 -created:week', ['coop']],
    ['updated:day', ['both', 'talk']],
    ['created:garbage', []],
    ['todo:*', ['both', 'pear']],
    ['todo:true', ['pear']],
    ['todo:open', ['both']],
    ['resource:*', ['scan', 'photo']],
    ['resource:image/*', ['photo']],
    ['resource:image/png', ['photo']],
    ['resource:application/pdf', ['scan']],
    ['resource:image*', []],
    ['source:app', ['cafe', 'yolka', 'coop', 'apple', 'both', 'pear', 'scan', 'talk']],
    ['source:web*', ['photo']],
    ['pinned:true', ['apple']],
    ['pinned:false apple', ['both']],
    // Terms that must always hold; a query of only those finds everything they allow.
    ['any: notebook:home', ['pear', 'scan']],
    ['any: notebook:home notebook:work', []],
    ['any: tag:* todo:*', ['coop', 'both', 'pear', 'talk']],
    // Nothing to search for finds nothing.
    ['', []],
    ['any:', []],
    ['- : * "" tag:', []],
    ['😀', []],
  ])('%j', (query, expected) => {
    expect(find(query)).toEqual(expected);
  });

  it('searches the trash only in the index of all notes', () => {
    expect(searchNotes(index.all, '"apple pear"', now).map((n) => n.id)).toEqual(['gone']);
    expect(find('"apple pear"')).toEqual([]);
  });

  it('survives hostile queries', () => {
    const hostile = [
      '"'.repeat(1024),
      '-'.repeat(1024),
      ':'.repeat(1024),
      '*'.repeat(1024),
      '😀'.repeat(512),
      'שלום עולם '.repeat(100).slice(0, 1024),
      '\u0000\u0001\u001f\u007f'.repeat(256),
      'tag:"'.repeat(204),
      'created:'.repeat(128),
      'any: '.repeat(204),
    ];
    for (const query of hostile) expect(() => find(query)).not.toThrow();
    expect(find('שלום עולם '.repeat(100).slice(0, 1024))).toEqual([]);
  });

  // Long queries take a single walk over each haystack instead of a search per word; both
  // must find the same notes. Fillers that share beginnings with the probes but occur nowhere
  // push the query over the limit without changing its answer.
  const fillers = ['pearz', 'applez', 'cafq', 'opq', 'елкаю', 'agendaz', 'invoicez', '"and applez"', '"pear andz"'];
  it.each(['apple', 'pear', 'pe', 'p', 'caf', 'op', 'co', '"co op"', 'agenda', '"and apple"', '"pear and"', 'invoice', 'елка', 'e'])(
    'finds %j alike among many words',
    (probe) => {
      const alone = find(probe);
      expect(find(`any: ${fillers.join(' ')} ${probe}`)).toEqual(alone);
      expect(find(`any: ${probe} ${fillers.join(' ')}`)).toEqual(alone);
      expect(find(`${fillers.map((f) => `-${f}`).join(' ')} ${probe}`)).toEqual(alone);
      expect(find(`any: ${fillers.join(' ')} -${probe}`)).toEqual(find(`-${probe}`));
    },
  );
});
