// Public face of the texts: t() for plain code, useText()/useLanguage() for screens, and the
// language choice ("notes:language", cookie "fq_lang") for start-up and Settings.
export { t, translate, type TextKey, type TextParams } from './texts';
export { useText, useLanguage } from './useText';
export {
  applyStoredLanguage,
  getLanguage,
  getLanguageChoice,
  isLanguageChoice,
  resolveLanguage,
  setLanguageChoice,
  subscribeLanguage,
  type Language,
  type LanguageChoice,
} from './language';
