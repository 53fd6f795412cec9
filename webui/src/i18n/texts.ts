// Texts of the interface: `t(key, params)` in the current language, `translate` for an
// explicit one. "{name}" is replaced by params.name; plural entries pick their form for
// params.n through Intl.PluralRules and put the formatted count where "#" stands.
import type { appEn } from './app/en';
import { en } from './en';
import { ru } from './ru';
import { getLanguage, type Language } from './language';

/** Keys of the start-up tables and of the signed-in screens' tables, which load later. */
export type TextKey = keyof typeof en | keyof typeof appEn;
export type TextParams = Readonly<Record<string, string | number>>;

type PluralForms = Readonly<Partial<Record<Intl.LDMLPluralRule, string>>> & {
  readonly other: string;
};
type Entry = string | PluralForms;

type Table = Readonly<Record<string, Entry>>;

const dictionaries: Record<Language, Map<string, Entry>> = {
  en: new Map(Object.entries(en)),
  ru: new Map(Object.entries(ru)),
};

/** Adds a later chunk's texts; the screens that use them load with them. */
export function registerTexts(tables: Readonly<Record<Language, Table>>): void {
  for (const lang of Object.keys(dictionaries) as Language[]) {
    for (const [key, entry] of Object.entries(tables[lang])) dictionaries[lang].set(key, entry);
  }
}

const reportedMissing = new Set<string>();

const pluralRules = new Map<Language, Intl.PluralRules>();
const numberFormats = new Map<Language, Intl.NumberFormat>();

function pluralRule(lang: Language): Intl.PluralRules {
  let rule = pluralRules.get(lang);
  if (!rule) pluralRules.set(lang, (rule = new Intl.PluralRules(lang)));
  return rule;
}

function formatNumber(lang: Language, n: number): string {
  let format = numberFormats.get(lang);
  if (!format) numberFormats.set(lang, (format = new Intl.NumberFormat(lang)));
  return format.format(n);
}

export function translate(lang: Language, key: TextKey, params?: TextParams): string {
  const entry = dictionaries[lang].get(key);
  let text: string;
  if (entry === undefined) {
    // A text of a table not loaded yet: show the key rather than break the screen.
    if (!reportedMissing.has(key)) {
      reportedMissing.add(key);
      console.error(`[texts] "${key}" is not loaded`);
    }
    text = key;
  } else if (typeof entry === 'string') {
    text = entry;
  } else {
    const n = typeof params?.n === 'number' ? params.n : Number.NaN;
    const form = Number.isFinite(n) ? (entry[pluralRule(lang).select(n)] ?? entry.other) : entry.other;
    text = Number.isFinite(n) ? form.replaceAll('#', formatNumber(lang, n)) : form;
  }
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => {
    const value = params[name];
    if (value === undefined) return whole;
    return typeof value === 'number' ? formatNumber(lang, value) : value;
  });
}

export function t(key: TextKey, params?: TextParams): string {
  return translate(getLanguage(), key, params);
}
