// The interface language. The user's choice ("auto", "en", "ru") lives in local storage
// under "notes:language" and is mirrored in the cookie "fq_lang" so that pages served by the
// service can follow it; "auto" follows the platform's language list.

export type Language = 'en' | 'ru';
export type LanguageChoice = 'auto' | Language;

export const LANGUAGE_STORAGE_KEY = 'notes:language';
export const LANGUAGE_COOKIE = 'fq_lang';
const COOKIE_MAX_AGE_S = 365 * 24 * 60 * 60;

export function isLanguageChoice(value: unknown): value is LanguageChoice {
  return value === 'auto' || value === 'en' || value === 'ru';
}

/** "auto" takes the first of "en" or "ru" in the platform's list (by primary subtag), else "en". */
export function resolveLanguage(
  choice: LanguageChoice,
  platformLanguages: readonly string[],
): Language {
  if (choice !== 'auto') return choice;
  for (const tag of platformLanguages) {
    const primary = tag.trim().toLowerCase().split(/[-_]/)[0];
    if (primary === 'en' || primary === 'ru') return primary;
  }
  return 'en';
}

export function languageCookie(choice: LanguageChoice): string {
  return `${LANGUAGE_COOKIE}=${choice}; path=/; max-age=${COOKIE_MAX_AGE_S}; SameSite=Lax`;
}

function platformLanguages(): readonly string[] {
  if (typeof navigator === 'undefined') return [];
  if (Array.isArray(navigator.languages) && navigator.languages.length > 0) {
    return navigator.languages;
  }
  return typeof navigator.language === 'string' ? [navigator.language] : [];
}

// Storage can be missing (tests) or throw (disabled storage); the language then lives in memory.
function readStoredChoice(): LanguageChoice {
  try {
    const value = globalThis.localStorage?.getItem(LANGUAGE_STORAGE_KEY);
    return isLanguageChoice(value) ? value : 'auto';
  } catch {
    return 'auto';
  }
}

function storeChoice(choice: LanguageChoice): void {
  try {
    globalThis.localStorage?.setItem(LANGUAGE_STORAGE_KEY, choice);
  } catch {
    // Kept for this page load only.
  }
  if (typeof document !== 'undefined') document.cookie = languageCookie(choice);
}

let choice: LanguageChoice | undefined;
let language: Language = 'en';
const listeners = new Set<() => void>();

function apply(next: LanguageChoice): boolean {
  const before = language;
  choice = next;
  language = resolveLanguage(next, platformLanguages());
  if (typeof document !== 'undefined') document.documentElement.lang = language;
  return language !== before;
}

function ensureLoaded(): void {
  if (choice === undefined) apply(readStoredChoice());
}

/** Start-up: apply the stored choice (and refresh its cookie). Returns the language. */
export function applyStoredLanguage(): Language {
  const stored = readStoredChoice();
  const changed = apply(stored);
  storeChoice(stored);
  if (changed) notify();
  return language;
}

export function getLanguage(): Language {
  ensureLoaded();
  return language;
}

export function getLanguageChoice(): LanguageChoice {
  ensureLoaded();
  return choice ?? 'auto';
}

/** Stores the choice (local storage and cookie) and tells listeners when the language changed. */
export function setLanguageChoice(next: LanguageChoice): void {
  ensureLoaded();
  if (next === choice) return;
  const changed = apply(next);
  storeChoice(next);
  if (changed) notify();
}

export function subscribeLanguage(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function notify(): void {
  for (const listener of [...listeners]) listener();
}
