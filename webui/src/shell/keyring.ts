// The saved sign-in behind a locked system keyring. The shell answers requests that need the
// session with 423 "keyring_locked" until the user either unlocks the keyring or goes on
// without it; /_shell/session asks the keyring again or lets the user go on.
import { ApiError } from '../data/api';
import { sendToOrigin } from '../data/transport';

export const KEYRING_LOCKED = 'keyring_locked';
const ENDPOINT = '/_shell/session';

export type KeyringState = 'ready' | 'waiting' | 'locked';

export function isKeyringLocked(error: unknown): boolean {
  return error instanceof ApiError && error.code === KEYRING_LOCKED;
}

function stateOf(value: unknown): KeyringState | null {
  if (typeof value !== 'object' || value === null) return null;
  const state = (value as { state?: unknown }).state;
  return state === 'ready' || state === 'waiting' || state === 'locked' ? state : null;
}

/** What the keyring is doing now, without waiting for it: "waiting" while its prompt is up. */
export async function keyringState(fetchImpl?: typeof fetch): Promise<KeyringState | null> {
  try {
    const response = await sendToOrigin(ENDPOINT, { method: 'GET' }, fetchImpl);
    return response.ok ? stateOf(JSON.parse(await response.text())) : null;
  } catch {
    return null;
  }
}

/**
 * "unlock" shows the keyring's prompt again and resolves once the user answered it; "skip"
 * goes on signed out, leaving the saved sign-in in the keyring. A failed call changes nothing:
 * the keyring counts as still locked.
 */
export async function askKeyring(action: 'unlock' | 'skip', fetchImpl?: typeof fetch): Promise<KeyringState> {
  try {
    const response = await sendToOrigin(
      ENDPOINT,
      { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ action }) },
      fetchImpl,
    );
    if (!response.ok) return 'locked';
    return stateOf(JSON.parse(await response.text())) ?? 'locked';
  } catch {
    return 'locked';
  }
}
