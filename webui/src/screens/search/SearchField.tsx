// The sidebar's search field and Mod+K: the search window and its index load on first open.
import { lazy, Suspense, useEffect, useState } from 'react';
import { useText } from '../../i18n/useText';

const SearchWindow = lazy(() => import('./SearchWindow').then((m) => ({ default: m.SearchWindow })));

const isApple = typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform);

/** Mod+K with no other modifier. */
function isSearchKey(e: KeyboardEvent): boolean {
  const mod = isApple ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  return mod && !e.shiftKey && !e.altKey && e.key.toLowerCase() === 'k';
}

/** The sidebar's search field: opens the window, as Mod+K does anywhere. */
export function SearchField() {
  const t = useText();
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isSearchKey(e)) return;
      e.preventDefault();
      setOpen(true);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  return (
    <>
      <button type="button" className="search-field" aria-haspopup="dialog" onClick={() => setOpen(true)}>
        <span>{t('search.field')}</span>
        <kbd aria-hidden="true">{isApple ? '⌘K' : 'Ctrl+K'}</kbd>
      </button>
      {open && (
        <Suspense fallback={null}>
          <SearchWindow onClose={() => setOpen(false)} />
        </Suspense>
      )}
    </>
  );
}

