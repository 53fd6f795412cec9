// The update status of /_shell/update as the web UI reads it, and the one line that says where
// the application stands.
import { sendToOrigin } from '../data/transport';
import type { TextKey } from '../i18n/texts';

export type UpdatePhase = 'idle' | 'checking' | 'downloading' | 'installing';

export interface UpdateStatus {
  current: string;
  phase: UpdatePhase;
  /** "available", "upToDate", "offline", "failed", "packageManager", or anything else: nothing to say. */
  last: string;
  availableVersion: string | null;
}

const PHASES: readonly string[] = ['idle', 'checking', 'downloading', 'installing'];

export function readUpdateStatus(value: unknown): UpdateStatus | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.current !== 'string' || typeof v.phase !== 'string' || !PHASES.includes(v.phase)) return null;
  const available = v.available as { version?: unknown } | null | undefined;
  return {
    current: v.current,
    phase: v.phase as UpdatePhase,
    last: typeof v.last === 'string' ? v.last : 'none',
    availableVersion: available && typeof available.version === 'string' ? available.version : null,
  };
}

/** A copy installed by the system's package manager is updated by it, never by the application. */
export function updatesByPackageManager(status: UpdateStatus | null): boolean {
  return status?.last === 'packageManager';
}

/** The text key of the status line, or null when there is nothing to say. */
export function updateLineKey(status: UpdateStatus): TextKey | null {
  if (status.phase === 'checking') return 'update.checking';
  if (status.phase !== 'idle') return null;
  switch (status.last) {
    case 'packageManager':
      return 'update.packageManager';
    case 'upToDate':
      return 'update.upToDate';
    case 'offline':
      return 'update.offline';
    case 'failed':
      return 'update.failed';
    case 'available':
      return status.availableVersion === null ? null : 'update.available';
    default:
      return null;
  }
}

/** GET, or POST with an action; null when the shell did not answer with a status. */
export async function callUpdate(action?: 'check', fetchImpl?: typeof fetch): Promise<UpdateStatus | null> {
  try {
    const response = await sendToOrigin(
      '/_shell/update',
      action
        ? { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ action }) }
        : { method: 'GET' },
      fetchImpl,
    );
    if (!response.ok) return null;
    return readUpdateStatus(JSON.parse(await response.text()));
  } catch {
    return null;
  }
}
