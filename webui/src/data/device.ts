// This installation's device identity: a random id per user in local storage, and the name
// and platform the service shows in the account's device list.

export const DEVICE_KEY = 'notes:device-id';

export type DevicePlatform = 'windows' | 'macos' | 'linux';

export function deviceKey(userId: string): string {
  return `${DEVICE_KEY}:${userId}`;
}

export interface DeviceIdentity {
  readonly id: string;
  readonly name: string;
  readonly platform: DevicePlatform;
  /** A new random id under the same key (the service refused the old one). */
  renew(): string;
  /** Removes the id (the device was removed from the account). */
  forget(): void;
}

type KeyValue = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

// Most specific first: Android user agents also say "Linux", iPhones and iPads "Mac OS X".
const SYSTEMS: readonly [RegExp, string][] = [
  [/iPhone/, 'iPhone'],
  [/iPad/, 'iPad'],
  [/Android/, 'Android'],
  [/Windows/, 'Windows'],
  [/Macintosh|Mac OS X/, 'macOS'],
  [/Linux|X11/, 'Linux'],
];

export function systemName(userAgent: string): string | null {
  for (const [pattern, name] of SYSTEMS) if (pattern.test(userAgent)) return name;
  return null;
}

export function deviceName(userAgent: string): string {
  const system = systemName(userAgent);
  return system === null ? 'App' : `App · ${system}`;
}

export function devicePlatform(userAgent: string): DevicePlatform {
  const system = systemName(userAgent);
  if (system === 'Windows') return 'windows';
  if (system === 'macOS') return 'macos';
  return 'linux';
}

/**
 * The id for this user: the stored one, else one stored under the older shared key (moved),
 * else a new one. Unreadable storage gives a fresh id for this run.
 */
export function deviceIdentity(
  userId: string,
  storage: KeyValue | null,
  userAgent: string,
  newId: () => string = () => crypto.randomUUID(),
): DeviceIdentity {
  const key = deviceKey(userId);
  let id: string;
  try {
    if (!storage) throw new Error('no storage');
    const stored = storage.getItem(key);
    const older = storage.getItem(DEVICE_KEY);
    if (stored) {
      id = stored;
    } else if (older) {
      id = older;
      storage.setItem(key, id);
    } else {
      id = newId();
      storage.setItem(key, id);
    }
    if (older !== null) storage.removeItem(DEVICE_KEY);
  } catch {
    id = newId();
  }

  return {
    get id() {
      return id;
    },
    name: deviceName(userAgent),
    platform: devicePlatform(userAgent),
    renew() {
      id = newId();
      try {
        storage?.setItem(key, id);
      } catch {
        // Kept for this run.
      }
      return id;
    },
    forget() {
      try {
        storage?.removeItem(key);
      } catch {
        // Nothing stored to forget.
      }
    },
  };
}
