// Note sizes: the two limits, the size format (units of 1024) and what the size display says.
import type { Language } from '../i18n/language';
import { translate, type TextKey } from '../i18n/texts';

/** Content plus attachments of one note. */
export const NOTE_LIMIT = 200 * 1024 * 1024;
/** The content (the document as JSON text) alone. */
export const TEXT_LIMIT = 5 * 1024 * 1024;

export interface SizeLimits {
  note: number;
  text: number;
}

export const DEFAULT_LIMITS: SizeLimits = { note: NOTE_LIMIT, text: TEXT_LIMIT };

const UNITS: Readonly<Record<Language, readonly string[]>> = {
  en: ['B', 'KB', 'MB', 'GB', 'TB'],
  ru: ['Б', 'КБ', 'МБ', 'ГБ', 'ТБ'],
};

const numberFormats = new Map<string, Intl.NumberFormat>();

function formatNumber(lang: Language, value: number, decimals: number): string {
  const key = `${lang}:${decimals}`;
  let f = numberFormats.get(key);
  if (!f) numberFormats.set(key, (f = new Intl.NumberFormat(lang, { maximumFractionDigits: decimals })));
  return f.format(value);
}

/** "512 B", "3 KB", "1.5 MB", "200 MB"; in Russian "1,5 МБ". */
export function formatSize(bytes: number, lang: Language): string {
  const units = UNITS[lang];
  let unit = 0;
  let value = Math.max(0, bytes);
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  const whole = unit <= 1 || value >= 100;
  let rounded = whole ? Math.round(value) : Math.round(value * 10) / 10;
  // 1023.96 KB rounds up to a full unit: say "1 MB" rather than "1,024 KB".
  if (rounded >= 1024 && unit < units.length - 1) {
    unit++;
    rounded = 1;
  }
  return `${formatNumber(lang, rounded, whole ? 0 : 1)} ${units[unit]}`;
}

export type SizeNoticeKind = 'noteFull' | 'textFull' | 'noteAlmost' | 'textAlmost';

export interface SizeNotice {
  kind: SizeNoticeKind;
  used: number;
  limit: number;
}

/** Room kept below a limit before the note counts as full. */
const FULL_MARGIN = 256;
const SHOW_FROM = 0.9;

/** What the size display shows: the fuller of the two limits, from 90 % on; null below. */
export function sizeNotice(contentBytes: number, attachmentBytes: number, limits: SizeLimits): SizeNotice | null {
  const total = contentBytes + attachmentBytes;
  const textRatio = contentBytes / limits.text;
  const totalRatio = total / limits.note;
  const text = textRatio >= totalRatio;
  const ratio = text ? textRatio : totalRatio;
  if (ratio < SHOW_FROM) return null;
  const used = text ? contentBytes : total;
  const limit = text ? limits.text : limits.note;
  const full = used + FULL_MARGIN > limit;
  return { kind: text ? (full ? 'textFull' : 'textAlmost') : full ? 'noteFull' : 'noteAlmost', used, limit };
}

const NOTICE_TEXTS: Readonly<Record<SizeNoticeKind, { title: TextKey; detail?: TextKey }>> = {
  noteFull: { title: 'size.noteFull', detail: 'size.noteFullDetail' },
  textFull: { title: 'size.textFull', detail: 'size.textFullDetail' },
  noteAlmost: { title: 'size.noteAlmost' },
  textAlmost: { title: 'size.textAlmost' },
};

export function sizeNoticeTexts(notice: SizeNotice, lang: Language): { title: string; detail: string | null } {
  const params = { used: formatSize(notice.used, lang), limit: formatSize(notice.limit, lang) };
  const texts = NOTICE_TEXTS[notice.kind];
  return {
    title: translate(lang, texts.title, params),
    detail: texts.detail ? translate(lang, texts.detail, params) : null,
  };
}
