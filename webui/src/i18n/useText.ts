// React binding of the texts: re-renders when the interface language changes.
import { useCallback, useSyncExternalStore } from 'react';
import { getLanguage, subscribeLanguage, type Language } from './language';
import { translate, type TextKey, type TextParams } from './texts';

export function useLanguage(): Language {
  return useSyncExternalStore(subscribeLanguage, getLanguage, getLanguage);
}

export function useText(): (key: TextKey, params?: TextParams) => string {
  const lang = useLanguage();
  return useCallback((key: TextKey, params?: TextParams) => translate(lang, key, params), [lang]);
}
