import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { extractText } from '../src/extract.js';
import { makePdf } from './pdfFixture.js';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'extract-'));
afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

function file(name: string, bytes: Buffer | string): string {
  const at = path.join(dir, name);
  fs.writeFileSync(at, bytes);
  return at;
}

describe('text extraction', () => {
  it.each([
    ['a PDF, page by page', makePdf({ pages: ['quarterly budget figures', 'second page (draft)'] }), 'application/pdf', /quarterly budget figures\s+second page \(draft\)/],
    ['a text file', 'plain  words\u00a0here\n\n\nnext line', 'text/plain; charset=utf-8', /^plain words here\nnext line$/],
    ['markdown', '# Trip\n- Lisbon', 'text/markdown', /Lisbon/],
  ])('reads %s', async (_name, bytes, mime, expected) => {
    expect(await extractText(file(`f${Math.random()}`, bytes), mime)).toMatch(expected);
  });

  it.each([
    ['a 0-byte PDF', '', 'application/pdf'],
    ['a corrupt PDF', '%PDF-1.4\nnot really', 'application/pdf'],
    ['a PDF that asks for a password', makePdf({ pages: ['secret'], password: true }), 'application/pdf'],
    ['an empty text file', '', 'text/plain'],
    ['a zip', 'PK\u0003\u0004', 'application/zip'],
  ])('gives nothing for %s', async (_name, bytes, mime) => {
    expect(await extractText(file(`f${Math.random()}`, bytes), mime)).toBeNull();
  });
});
