// React binding of the data store.
import { useSyncExternalStore } from 'react';
import type { Snapshot } from './snapshot';
import type { DataStore } from './store';

export function useSnapshot(store: Pick<DataStore, 'subscribe' | 'getSnapshot'>): Snapshot {
  return useSyncExternalStore(store.subscribe, store.getSnapshot, store.getSnapshot);
}
