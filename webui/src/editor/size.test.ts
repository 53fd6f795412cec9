import { describe, expect, it } from 'vitest';
import { DEFAULT_LIMITS, formatSize, sizeNotice, sizeNoticeTexts } from './size';

const KB = 1024;
const MB = 1024 * KB;

describe('size format', () => {
  it.each([
    [0, '0 B', '0 Б'],
    [1023, '1,023 B', '1 023 Б'],
    [1536, '2 KB', '2 КБ'],
    [150 * KB, '150 KB', '150 КБ'],
    [1.5 * MB, '1.5 MB', '1,5 МБ'],
    [2 * MB, '2 MB', '2 МБ'],
    [99.96 * MB, '100 MB', '100 МБ'],
    [123.4 * MB, '123 MB', '123 МБ'],
    [200 * MB, '200 MB', '200 МБ'],
    [1024 * MB - 1, '1 GB', '1 ГБ'],
    [3.25 * 1024 * MB, '3.3 GB', '3,3 ГБ'],
  ])('%d bytes', (bytes, en, ru) => {
    expect(formatSize(bytes, 'en')).toBe(en);
    // Russian groups thousands with a narrow no-break space.
    expect(formatSize(bytes, 'ru').replace(/\u00a0|\u202f/g, ' ')).toBe(ru);
  });
});

describe('size display', () => {
  it.each([
    ['nothing below 90 %', 4 * MB, 0, null],
    ['the text nearly full', 4.6 * MB, 0, 'textAlmost'],
    ['the text full within 256 bytes', 5 * MB - 200, 0, 'textFull'],
    ['attachments make the note the fuller one', 1 * MB, 185 * MB, 'noteAlmost'],
    ['the note full', 1 * MB, 199 * MB - 100, 'noteFull'],
  ])('%s', (_name, content, attachments, kind) => {
    expect(sizeNotice(content, attachments, DEFAULT_LIMITS)?.kind ?? null).toBe(kind);
  });

  it('words the full note with both sizes', () => {
    const notice = sizeNotice(1 * MB, 199 * MB - 100, DEFAULT_LIMITS)!;
    expect(sizeNoticeTexts(notice, 'en')).toEqual({
      title: 'The note is full',
      detail: '200 MB of 200 MB. New text and files will not be added here — delete something or move part of it to another note.',
    });
    expect(sizeNoticeTexts(sizeNotice(4.6 * MB, 0, DEFAULT_LIMITS)!, 'ru').title).toBe(
      'Текст заметки почти достиг предела: 4,6 МБ из 5 МБ.',
    );
  });
});
