// @vitest-environment jsdom
// Every hostile book opens, shows its text, and its prepared chapters hold nothing that could
// run or load from anywhere but the object addresses the reader made.
import { beforeAll, describe, expect, it } from 'vitest';
import { memoryFiles } from './archive';
import { openBook } from './book';
import { CHAPTER_POLICY } from './chapter';
import { isScriptAddress } from './sanitize';
import { hostileBooks } from './testing/hostile';
import { stubObjectUrls } from './testing/objectUrls';

const REMOVED = 'script, noscript, base, iframe, frame, frameset, embed, object, applet, portal, param, animate, set, foreignObject';
const ADDRESSES = ['src', 'href', 'xlink:href', 'poster', 'background', 'data', 'srcset', 'action', 'formaction'];
const LOADABLE = /^(blob:|data:|#)/;

beforeAll(() => {
  stubObjectUrls();
});

function cssProblems(css: string, where: string): string[] {
  const problems: string[] = [];
  if (/@import/i.test(css)) problems.push(`${where}: @import left`);
  for (const m of css.matchAll(/url\(\s*["']?([^"')]*)/gi)) {
    if (!LOADABLE.test(m[1]!.trim())) problems.push(`${where}: url(${m[1]})`);
  }
  if (/127\.0\.0\.1|javascript:|vbscript:/i.test(css)) problems.push(`${where}: remote or script text in CSS`);
  return problems;
}

function problemsOf(html: string): string[] {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const problems: string[] = [];
  const first = doc.head.firstElementChild;
  if (first?.getAttribute('http-equiv') !== 'Content-Security-Policy' || first.getAttribute('content') !== CHAPTER_POLICY) {
    problems.push('the policy is not first in the head');
  }
  for (const el of doc.querySelectorAll(REMOVED)) problems.push(`element ${el.localName}`);
  for (const el of doc.querySelectorAll('meta')) if (el !== first) problems.push('second meta');
  for (const el of doc.querySelectorAll('*')) {
    const externalLink = (el.localName === 'a' || el.localName === 'area') && el.getAttribute('data-fq-link') === 'external';
    for (const attr of el.attributes) {
      const name = attr.name.toLowerCase();
      if (name.startsWith('on')) problems.push(`${el.localName}[${name}]`);
      if (isScriptAddress(attr.value)) problems.push(`${el.localName}[${name}] script address`);
      if (['target', 'ping', 'srcdoc', 'formtarget'].includes(name)) problems.push(`${el.localName}[${name}]`);
      if (externalLink && (name === 'href' || name === 'data-fq-href')) {
        if (!/^(https?:|mailto:)/i.test(attr.value)) problems.push(`external link ${attr.value}`);
        continue;
      }
      if (ADDRESSES.includes(name)) {
        const values = name === 'srcset' ? attr.value.split(',').map((c) => c.trim().split(/\s+/)[0]!) : [attr.value.trim()];
        for (const value of values) if (!LOADABLE.test(value)) problems.push(`${el.localName}[${name}]=${value}`);
        if (el.localName === 'use' && !/^(blob:|#)/.test(attr.value)) problems.push(`use[${name}]=${attr.value}`);
      }
      // Inside a data: image nothing loads (an image document fetches nothing).
      if (/127\.0\.0\.1/.test(attr.value) && !attr.value.startsWith('data:')) problems.push(`${el.localName}[${name}] names the remote host`);
      if (name === 'style') problems.push(...cssProblems(attr.value, `${el.localName}[style]`));
    }
    if (el.localName === 'style') problems.push(...cssProblems(el.textContent ?? '', 'style'));
    if (el.localName === 'link') problems.push(`link ${el.getAttribute('href')}`);
  }
  return problems;
}

const books = hostileBooks();

describe('the hostile books', () => {
  it('are at least 25, each with its own attack', () => {
    expect(books.length).toBeGreaterThanOrEqual(25);
    expect(new Set(books.map((b) => b.name)).size).toBe(books.length);
  });

  it.each(books.map((b) => [b.name, b] as const))('%s: prepared chapters are inert and keep the text', async (_, hostile) => {
    const book = await openBook(memoryFiles(hostile.bytes));
    const problems: string[] = [];
    let shown = '';
    for (let i = 0; i < book.spine.length; i++) {
      const { html } = await book.chapter(i);
      problems.push(...problemsOf(html).map((p) => `chapter ${i}: ${p}`));
      shown += new DOMParser().parseFromString(html, 'text/html').body.textContent;
    }
    expect(problems).toEqual([]);
    expect(shown).toContain(hostile.text);
    for (const entry of book.toc) expect(isScriptAddress(entry.target)).toBe(false);
    book.destroy();
  });
});
