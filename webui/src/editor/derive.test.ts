import type { DocJson } from '@fernquill/document';
import { describe, expect, it } from 'vitest';
import { deriveFields, documentEvents, type DeriveContext } from './derive';

const context: DeriveContext = {
  noteTitle: (id) => (id === 'known' ? 'Budget' : null),
  unavailableNote: 'Note unavailable',
  eventText: ({ start }) => `<${start}>`,
};

const text = (value: string): DocJson => ({ type: 'text', text: value });
const p = (...content: DocJson[]): DocJson => ({ type: 'paragraph', content });
const chip = (attrs: Record<string, unknown>): DocJson => ({ type: 'eventDate', attrs: { id: null, start: null, end: null, tz: null, repeat: null, ...attrs } });
const task = (checked: boolean, ...content: DocJson[]): DocJson => ({ type: 'taskItem', attrs: { checked }, content });
const doc = (...content: DocJson[]): DocJson => ({ type: 'doc', content });

describe('derived fields', () => {
  it('takes the text of blocks, links, chips and breaks, folded to single blanks', () => {
    const derived = deriveFields(
      doc(
        { type: 'heading', attrs: { level: 1 }, content: [text('Plan')] },
        p(text('See '), { type: 'noteLink', attrs: { noteId: 'known' } }, text(' and '), { type: 'noteLink', attrs: { noteId: 'gone' } }),
        p(text('line one'), { type: 'hardBreak' }, text('line two  '), chip({ start: '2026-05-01' })),
        { type: 'image', attrs: { src: '/api/attachments/a1/raw', title: 'a1' } },
        { type: 'attachment', attrs: { id: 'f1', name: 'report.pdf', size: 10 } },
        { type: 'taskList', content: [task(false, p(text('buy'))), task(true, p(text('sell')))] },
      ),
      context,
    );
    expect(derived).toMatchObject({
      plainText: 'Plan See Budget and Note unavailable line one line two <2026-05-01> buy sell',
      wordCount: 13,
      hasTodoOpen: true,
      hasTodoDone: true,
      thumbnailAttachmentId: 'a1',
    });
    expect(derived.charCount).toBe(derived.plainText.length);
  });

  it('cuts the snippet at 300 code units, counts nothing in an empty note, and measures UTF-8 JSON', () => {
    const long = deriveFields(doc(p(text('ж'.repeat(400)))), context);
    expect(long.snippet).toBe('ж'.repeat(300));
    expect(long.contentBytes).toBe(new TextEncoder().encode(JSON.stringify(doc(p(text('ж'.repeat(400)))))).length);
    const empty = deriveFields(doc(p()), context);
    expect(empty).toMatchObject({ plainText: '', snippet: '', wordCount: 0, charCount: 0, hasTodoOpen: false, thumbnailAttachmentId: null });
  });
});

describe('events of a document', () => {
  it.each([
    ['chips without ids', [chip({ start: '2026-01-02' }), chip({ start: '2026-01-03' })], ['at1', 'at2']],
    ['a repeated id', [chip({ id: 'x', start: '2026-01-02' }), chip({ id: 'x', start: '2026-01-03' })], ['x', 'x-2']],
    ['an id that an empty one would take', [chip({ id: 'at2', start: '2026-01-02' }), chip({ start: '2026-01-03' })], ['at2', 'at-2']],
    ['a chip without a valid start', [chip({ start: '2026-02-30' }), chip({ start: 'soon' }), chip({ start: '2026-01-03T24:00' }), chip({ start: '2026-01-03T09:15' })], ['at1']],
    ['a long id', [chip({ id: 'y'.repeat(80), start: '2026-01-02' })], ['y'.repeat(60)]],
  ])('%s', (_name, chips, ids) => {
    expect(documentEvents(doc(p(text('Call'), ...chips))).map((e) => e.id)).toEqual(ids);
  });

  it('records end, zone and repeat only when usable, and the title of the chip’s block', () => {
    const [valid, backwards] = documentEvents(
      doc(
        p(text('Dentist '), { type: 'hardBreak' }, text(' at  noon'), chip({ start: '2026-03-04T12:00', end: '2026-03-04T13:00', tz: 'Europe/Berlin', repeat: 'FREQ=WEEKLY' })),
        p(text('x'.repeat(250)), chip({ start: '2026-03-04', end: '2026-03-04', tz: 'z'.repeat(65), repeat: 'r'.repeat(250) })),
      ),
    );
    expect(valid).toEqual({
      id: 'at1', start: '2026-03-04T12:00', end: '2026-03-04T13:00', tz: 'Europe/Berlin', repeat: 'FREQ=WEEKLY',
      title: 'Dentist at noon', task: false, done: false,
    });
    expect(backwards).toMatchObject({ end: null, tz: null, repeat: 'r'.repeat(200), title: 'x'.repeat(200) });
  });

  it('marks chips in task items with the nearest item’s state', () => {
    const events = documentEvents(
      doc({
        type: 'taskList',
        content: [
          task(true, p(text('File taxes '), chip({ start: '2026-04-30' })), {
            type: 'taskList',
            content: [task(false, p(text('Find receipts '), chip({ start: '2026-04-20' })))],
          }),
        ],
      }, p(text('Party '), chip({ start: '2026-05-01' }))),
    );
    expect(events.map((e) => [e.title, e.task, e.done])).toEqual([
      ['File taxes', true, true],
      ['Find receipts', true, false],
      ['Party', false, false],
    ]);
  });

  it('stops at 500 events', () => {
    const chips = Array.from({ length: 520 }, () => chip({ start: '2026-01-01' }));
    const events = documentEvents(doc(p(...chips)));
    expect(events).toHaveLength(500);
    expect(events.at(-1)!.id).toBe('at500');
  });
});
