// @vitest-environment happy-dom
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { cleanPastedHtml, needsCleaning } from './cleanPaste';

const fixture = (name: string) => readFileSync(join(import.meta.dirname, 'fixtures', name), 'utf8');

/** The lists of cleaned HTML as an outline: "ul(Fruit ul(Apples Pears) Bread)". */
function outline(html: string): string {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const walk = (list: Element): string =>
    `${list.tagName.toLowerCase()}(${[...list.children]
      .map((li) => {
        const text = (li.querySelector(':scope > p')?.textContent ?? '').trim();
        const nested = [...li.querySelectorAll(':scope > ul, :scope > ol')].map(walk);
        return [text, ...nested].join(' ');
      })
      .join(' ')})`;
  return [...doc.body.querySelectorAll(':scope > ul, :scope > ol')].map(walk).join(' ');
}

describe('pasting from Word', () => {
  it('turns list paragraphs into nested lists, ordered by marker kind', () => {
    const html = cleanPastedHtml(fixture('word-nested.html'));
    expect(outline(html)).toBe('ul(Fruit ul(Apples Pears) Bread) ol(Wash ol(Rinse) ul(Dry) Cook)');
    // Markers and conditional comments are gone, the text and its marks are kept.
    expect(html).not.toMatch(/mso-list:\s*Ignore|supportLists|·|&lt;!\[/i);
    expect(html).toContain('<b>Pears</b>');
    expect(html).toContain('Shopping:');
  });

  it('starts a new top-level list for another list number or marker kind', () => {
    expect(outline(cleanPastedHtml(fixture('word-two-lists.html')))).toBe('ol(One Two) ul(Dot) ol(Буква)');
  });

  it('leaves pastes from elsewhere alone, apart from link decoration', () => {
    expect(needsCleaning('<p>plain</p>')).toBe(false);
    expect(cleanPastedHtml('<p>plain <b>bold</b></p>')).toBe('<p>plain <b>bold</b></p>');
    expect(cleanPastedHtml('<p><a href="https://x.org" style="color:blue;text-decoration:underline;font-weight:bold"><u>x</u></a></p>')).toBe(
      '<p><a href="https://x.org" style="font-weight:bold">x</a></p>',
    );
  });
});

describe('pasting from Google Docs and Apple applications', () => {
  it('unwraps the Google Docs wrapper and drops trailing breaks', () => {
    const html =
      '<meta charset="utf-8"><b style="font-weight:normal;" id="docs-internal-guid-1234"><p dir="ltr"><span style="font-weight:700">Title</span></p><br><p><span>Body</span></p><br class="x"><br></b><br>';
    expect(cleanPastedHtml(html)).toBe('<meta charset="utf-8"><p dir="ltr"><span style="font-weight:700">Title</span></p><br><p><span>Body</span></p>');
  });

  it('removes the interchange line breaks', () => {
    expect(cleanPastedHtml('<span>Hello</span><br class="Apple-interchange-newline">')).toBe('<span>Hello</span>');
  });
});
