import { describe, expect, it } from 'vitest';
import { BLOCK_ENTRIES, filterEntries, normaliseQuery, shortcutText, TABLE_ENTRIES } from './insertMenu';

const ids = (query: string, lang: 'en' | 'ru' = 'en', entries = BLOCK_ENTRIES) => filterEntries(entries, query, lang).map((e) => e.id);

describe('insert menu', () => {
  it.each([
    ['', 'en', 14],
    ['  TODO ', 'en', ['checklist']],
    ['tas', 'en', ['checklist']],
    ['head', 'en', ['heading1', 'heading2', 'heading3']],
    ['medium', 'en', ['heading2']],
    ['чек', 'en', ['checklist']],
    ['заголовок', 'ru', ['heading1', 'heading2', 'heading3']],
    ['ёлка', 'ru', []],
    ['тАБЛ', 'ru', ['table']],
    ['срок', 'en', ['date']],
    ['list', 'en', ['checklist', 'bulletList', 'orderedList']],
    ['xyz', 'en', []],
  ] as const)('"%s" in %s', (query, lang, expected) => {
    const found = ids(query, lang);
    if (typeof expected === 'number') expect(found).toHaveLength(expected);
    else expect(found).toEqual(expected);
  });

  it('reads ё as е in labels, keywords and queries', () => {
    expect(normaliseQuery(' Жёлтый ')).toBe('желтый');
    expect(ids('подчеркнут', 'ru', [...TABLE_ENTRIES, ...BLOCK_ENTRIES])).toEqual([]);
    expect(ids('строк', 'ru', TABLE_ENTRIES)).toEqual(['rowAbove', 'rowBelow', 'headerRow', 'deleteRow']);
  });

  it('writes shortcuts as the platform does', () => {
    expect(shortcutText('Mod-Alt-1', false)).toBe('Ctrl+Alt+1');
    expect(shortcutText('Mod-Shift-9', true)).toBe('⌘⇧9');
    expect(shortcutText('Mod-Alt-d', false)).toBe('Ctrl+Alt+D');
  });
});
