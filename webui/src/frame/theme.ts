// The colour theme: "system" follows the platform, "light" and "dark" are fixed. The choice is
// the synced preference "theme"; a copy in local storage lets public/theme.js set it on the root
// element before the first paint, so a start never flashes the other theme.
export type ThemeChoice = 'system' | 'light' | 'dark';
export type Theme = 'light' | 'dark';

export const THEME_STORAGE_KEY = 'notes:theme';
const SYSTEM_DARK = '(prefers-color-scheme: dark)';

export function themeChoiceOf(value: unknown): ThemeChoice {
  return value === 'light' || value === 'dark' ? value : 'system';
}

export function resolveTheme(choice: ThemeChoice, systemDark: boolean): Theme {
  return choice === 'system' ? (systemDark ? 'dark' : 'light') : choice;
}

function systemDark(): boolean {
  return typeof matchMedia === 'function' && matchMedia(SYSTEM_DARK).matches;
}

/** Sets the theme on the root element and keeps the copy for the next start. */
export function applyTheme(choice: ThemeChoice): void {
  document.documentElement.dataset.theme = resolveTheme(choice, systemDark());
  try {
    localStorage.setItem(THEME_STORAGE_KEY, choice);
  } catch {
    // The next start shows the system's theme until the preference is read.
  }
}

/** Calls back when the platform switches between light and dark. */
export function onSystemThemeChange(callback: () => void): () => void {
  if (typeof matchMedia !== 'function') return () => {};
  const query = matchMedia(SYSTEM_DARK);
  query.addEventListener('change', callback);
  return () => query.removeEventListener('change', callback);
}
