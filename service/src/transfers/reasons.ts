import { textIn, type Lang, type Texts } from '../i18n.js';

/** Why an item of an import was left out: shown to the user as it is, so in their language. */
const REASONS: Texts = {
  resource_hash: {
    en: 'the attached file is damaged (its data does not match its checksum)',
    ru: 'вложенный файл повреждён (данные не совпадают с контрольной суммой)',
  },
  unsafe_path: { en: 'its path leads outside the archive', ru: 'путь ведёт за пределы архива' },
  symlink: { en: 'it is a symbolic link', ru: 'это символическая ссылка' },
  duplicate: { en: 'the archive has another file with this name', ru: 'в архиве есть другой файл с таким именем' },
  too_large: { en: 'it is too large', ru: 'слишком большой' },
  unreadable_entry: { en: 'it could not be unpacked', ru: 'не удалось распаковать' },
};

export function reasonText(code: string, lang: Lang): string {
  // "parse_failed" is a code the page translates itself.
  return textIn(REASONS, code, lang) ?? code;
}
