// One update poller for the window: it polls while the banner or the Settings section shows.
import { useSyncExternalStore } from 'react';
import { createUpdatePoller, type UpdateStatus } from '../../shell/update';

export const updates = createUpdatePoller();

export function useUpdateStatus(): UpdateStatus | null {
  return useSyncExternalStore(updates.subscribe, updates.status, () => null);
}
