// The window-width classes the layout switches on.
import { useSyncExternalStore } from 'react';

export const NARROW_BELOW = 768;
export const OVERLAY_BELOW = 1024;

function useMedia(query: string): boolean {
  return useSyncExternalStore(
    (change) => {
      const list = matchMedia(query);
      list.addEventListener('change', change);
      return () => list.removeEventListener('change', change);
    },
    () => matchMedia(query).matches,
    () => false,
  );
}

/** Below 768 px: bottom bar and bottom sheets. */
export const useNarrow = () => useMedia(`(max-width: ${NARROW_BELOW - 1}px)`);
/** Below 1024 px: the sidebar opens over the page. */
export const useOverlaySidebar = () => useMedia(`(max-width: ${OVERLAY_BELOW - 1}px)`);
