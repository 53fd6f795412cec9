// What the user reads about a transfer: its error, and the items an import left out.
import type { Language } from '../i18n/language';
import { translate, type TextKey } from '../i18n/texts';
import type { SkippedItem } from './records';

const KNOWN_ERRORS = new Set([
  'file_missing',
  'file_too_large',
  'unsupported_format',
  'no_notebook',
  'unsupported_export',
  'file_encrypted',
  'file_unreadable',
  'zip_empty',
  'zip_too_large',
]);

export function errorText(code: string | null, lang: Language): string {
  if (code === null || code === '') return translate(lang, 'api.failed');
  // A code this version does not know still tells support what happened.
  return KNOWN_ERRORS.has(code) ? translate(lang, `transfers.error.${code}` as TextKey) : code;
}

export const SKIPPED_SHOWN = 50;

function reasonText(reason: string, lang: Language): string {
  return reason === 'parse_failed' ? translate(lang, 'transfers.reason.parse_failed') : reason;
}

export interface SkippedLines {
  lines: string[];
  /** The last line, "and {n} more", when the list was cut. */
  more: string | null;
}

export function skippedLines(items: readonly SkippedItem[], lang: Language): SkippedLines {
  const lines = items
    .slice(0, SKIPPED_SHOWN)
    .map((item) => translate(lang, 'transfers.skipped', { title: item.title, reason: reasonText(item.reason, lang) }));
  const rest = items.length - SKIPPED_SHOWN;
  return { lines, more: rest > 0 ? translate(lang, 'transfers.skippedMore', { n: rest }) : null };
}
