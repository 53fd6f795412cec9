// Whether the application shows itself dark: its own theme choice when the frame marks one on
// the root element, else the system's.
import { useSyncExternalStore } from 'react';

const query = () => window.matchMedia('(prefers-color-scheme: dark)');

function isDark(): boolean {
  const chosen = document.documentElement.dataset.theme;
  if (chosen === 'dark') return true;
  if (chosen === 'light') return false;
  return query().matches;
}

function subscribe(listener: () => void): () => void {
  const media = query();
  media.addEventListener('change', listener);
  const observer = new MutationObserver(listener);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
  return () => {
    media.removeEventListener('change', listener);
    observer.disconnect();
  };
}

export function useAppDark(): boolean {
  return useSyncExternalStore(subscribe, isDark, () => false);
}
