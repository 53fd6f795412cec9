// Placeholder until the texts module lands: picks English or Russian from the platform.
const texts = {
  en: { 'start.tagline': 'Your notes, on this computer.' },
  ru: { 'start.tagline': 'Ваши заметки на этом компьютере.' },
} as const;

type Key = keyof (typeof texts)['en'];

export function useText(): (key: Key) => string {
  const lang = navigator.languages.some((l) => l.toLowerCase().startsWith('ru')) ? 'ru' : 'en';
  return (key) => texts[lang][key];
}
