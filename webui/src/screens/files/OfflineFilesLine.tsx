// The sidebar's line about attachments kept for offline use. The list and the polling run once
// per signed-in page (started by the application), and every view reads the same last status.
import { useEffect, useSyncExternalStore } from 'react';
import type { DataStore } from '../../data/store';
import { offlineLine, startOfflineFiles, type OfflineFiles, type OfflineStatus } from '../../shell/offline';
import { useLanguage } from '../../i18n/useText';

let running: OfflineFiles | null = null;
const watchers = new Set<() => void>();
const notify = () => watchers.forEach((w) => w());

/** Keeps the shell's offline copy in step with the store's attachments while mounted. */
export function useOfflineFiles(store: DataStore): void {
  useEffect(() => {
    const offline = startOfflineFiles(store);
    running = offline;
    const unsubscribe = offline.subscribe(notify);
    notify();
    return () => {
      unsubscribe();
      offline.stop();
      if (running === offline) running = null;
      notify();
    };
  }, [store]);
}

function subscribe(listener: () => void): () => void {
  watchers.add(listener);
  return () => watchers.delete(listener);
}

function useOfflineStatus(): OfflineStatus | null {
  return useSyncExternalStore(subscribe, () => running?.status() ?? null);
}

export function OfflineFilesLine() {
  const lang = useLanguage();
  const line = offlineLine(useOfflineStatus(), lang);
  if (!line) return null;
  return (
    <p className="offline-files-line" title={line.tooltip} role="status">
      {line.text}
    </p>
  );
}
