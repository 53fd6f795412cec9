import { describe, expect, it } from 'vitest';
import type { DocNode } from './document';
import { versionFileName, versionMarkdown } from './markdown';
import { br, chip, code, doc, h, hr, image, li, ol, p, quote, task, tasks, text, ul } from './testing';

const titles: Record<string, string> = { n1: 'Trip [plan]', n2: '' };
const md = (...blocks: DocNode[]) =>
  versionMarkdown('T', doc(...blocks), { lang: 'en', noteTitle: (id) => titles[id] ?? null }).slice('# T\n\n'.length, -1);

const table = (...rows: DocNode[][][]): DocNode => ({
  type: 'table',
  content: rows.map((cells, r) => ({
    type: 'tableRow',
    content: cells.map((content) => ({ type: r === 0 ? 'tableHeader' : 'tableCell', content })),
  })),
});
const attachment = (id: string | null, name: string): DocNode => ({
  type: 'attachment',
  attrs: { id, name, size: 10, mime: 'application/pdf', upload: null, view: null },
});
const link = (href: string) => ({ type: 'link', attrs: { href } });

describe('Markdown of a version', () => {
  it('starts with the title and ends with a line feed', () => {
    expect(versionMarkdown('Plan', doc(p('a'), p(), p('b')), { lang: 'en' })).toBe('# Plan\n\na\n\nb\n');
    expect(versionMarkdown('Plan', null, { lang: 'en' })).toBe('# Plan\n');
  });

  it.each<[string, DocNode[], string]>([
    ['headings by level', [h(1, 'One'), h(3, 'Three')], '# One\n\n### Three'],
    ['a code block with four back-quotes gets a fence of five', [code('a ```` b', 'c++ <x>')], '`````c++x\na ```` b\n`````'],
    ['a plain code block', [code('x = 1\ny = 2')], '```\nx = 1\ny = 2\n```'],
    ['a quote with two paragraphs', [quote(p('one'), p('two', br(), 'three'))], '> one\n> \n> two  \n> three'],
    ['a rule', [hr()], '---'],
    ['an image with blanks in its address', [{ type: 'image', attrs: { src: '/a b/c).png', alt: 'x [1]' } }], '![x \\[1\\]](/a%20b/c%29.png)'],
    ['an attachment', [attachment('a1', 'Report [final].pdf')], '[📎 Report \\[final\\].pdf](/api/attachments/a1/raw)'],
    ['an attachment without an id', [attachment(null, 'draft.pdf')], '📎 draft.pdf'],
    ['a bulleted list with a nested list', [ul(li(p('one'), ul(li(p('deep')))), li(p('two')))], '- one\n   - deep\n- two'],
    ['a numbered list from its start', [ol(3, li(p('c')), li(p('d'), p('more')))], '3. c\n4. d\n   more'],
    ['a task list', [tasks(task(true, p('done')), task(false, p('open')))], '- [x] done\n- [ ] open'],
    ['a list item whose first block has a line break', [ul(li(p('a', br(), 'b')))], '- a  \n   b'],
    ['a table with bars in cells', [table([[p('a|b')], [p('c')]], [[p(text('x|y', 'code'))], [p('1'), p('2')]])],
      '| a\\|b | c |\n| --- | --- |\n| `x\\|y` | 1 2 |'],
    ['an image', [image('i1', 'photo')], '![photo](/api/attachments/i1/raw)'],
  ])('%s', (_name, blocks, expected) => {
    expect(md(...blocks)).toBe(expected);
  });

  it.each<[string, Array<DocNode | string>, string]>([
    ['special characters escaped', ['a*b_c [d] #1 <x> | \\ `'], 'a\\*b\\_c \\[d\\] \\#1 \\<x\\> \\| \\\\ \\`'],
    ['bold, italic, strike, highlight',
      [text('b', 'bold'), ' ', text('i', 'italic'), ' ', text('s', 'strike'), ' ', text('h', 'highlight')], '**b** *i* ~~s~~ ==h=='],
    ['nested marks open and close once', [text('a ', 'bold'), text('b', 'bold', 'italic'), ' c'], '**a *b*** c'],
    ['blanks stay outside emphasis', [text('bold ', 'bold'), 'plain'], '**bold** plain'],
    ['a link with a parenthesis', [text('see (this)', link('https://x.org/a_(b)'))], '[see (this)](https://x.org/a_(b%29)'],
    ['code is literal, its fence longer than back-quotes inside', [text('a*`b', 'code')], '``a*`b``'],
    ['code starting with a back-quote is padded', [text('`x', 'code')], '`` `x ``'],
    ['a date chip', [chip('e', '2024-05-01')], '📅 2024-05-01'],
    ['a timed chip ending the same day', [chip('e', '2024-05-01T09:30', '2024-05-01T10:00')], '📅 2024-05-01 09:30–10:00'],
    ['a chip ending another day', [chip('e', '2024-05-01T09:30', '2024-05-02T10:00')], '📅 2024-05-01 09:30 – 2024-05-02 10:00'],
    ['a chip whose end is not later', [chip('e', '2024-05-01', '2024-04-01')], '📅 2024-05-01'],
    ['a note link', [{ type: 'noteLink', attrs: { noteId: 'n1' } }], '[Trip \\[plan\\]](/notes/n1)'],
    ['a note link to an untitled note', [{ type: 'noteLink', attrs: { noteId: 'n2' } }], '[Untitled](/notes/n2)'],
    ['a note link to a missing note', [{ type: 'noteLink', attrs: { noteId: 'gone' } }], 'Note unavailable'],
    ['unknown marks and nodes keep their text',
      [text('ink', { type: 'ink', attrs: { color: 'red' } }), { type: 'mention', content: [{ type: 'text', text: '@ann' }] }], 'ink@ann'],
  ])('inline: %s', (_name, parts, expected) => {
    expect(md(p(...parts))).toBe(expected);
  });

  it('uses the interface language for its own texts', () => {
    const ru = versionMarkdown('Т', doc(p({ type: 'noteLink', attrs: { noteId: 'x' } })), { lang: 'ru' });
    expect(ru).toBe('# Т\n\nЗаметка недоступна\n');
  });
});

describe('file name of a version', () => {
  const at = '2024-03-05T12:00:00.000Z';
  it.each<[string, string, 'en' | 'ru', string]>([
    ['Plan', at, 'en', 'Plan — 5 March 2024.md'],
    ['План', at, 'ru', 'План — 5 марта 2024.md'],
    ['', at, 'en', 'Untitled — 5 March 2024.md'],
    ['  ', at, 'ru', 'Без названия — 5 марта 2024.md'],
    ['a/b\\c:d*e?f"g<h>i|j', at, 'en', 'a_b_c_d_e_f_g_h_i_j — 5 March 2024.md'],
    ['x'.repeat(100), at, 'en', `${'x'.repeat(80)} — 5 March 2024.md`],
    [`${'x'.repeat(79)}😀`, at, 'en', `${'x'.repeat(79)} — 5 March 2024.md`],
  ])('%j in %s', (title, date, lang, expected) => {
    expect(versionFileName(title, date, lang, 'UTC')).toBe(expected);
  });
});
