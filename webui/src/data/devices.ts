// The account's devices as the settings list shows them.
import { t } from '../i18n/texts';
import { ApiError, segment, type ServiceClient } from './api';

export interface Device {
  id: string;
  name: string;
  platform: string;
  lastSeenAt: string;
  createdAt: string;
}

export interface DeviceEntry extends Device {
  isThis: boolean;
  /** Another device with this device's platform and name. */
  sameNameAsThis: boolean;
  /** Whole days since the last sighting when that is 30 days or more. */
  notSeenDays: number | null;
}

export const STALE_DAYS = 30;
const DAY_MS = 24 * 60 * 60 * 1000;

function readDevice(value: unknown): Device | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== 'string') return null;
  const str = (x: unknown) => (typeof x === 'string' ? x : '');
  return {
    id: v.id,
    name: str(v.name),
    platform: str(v.platform),
    lastSeenAt: str(v.last_seen_at),
    createdAt: str(v.created_at),
  };
}

export function deviceEntries(devices: readonly Device[], thisId: string, now: Date): DeviceEntry[] {
  const self = devices.find((d) => d.id === thisId);
  return devices.map((device) => {
    const isThis = device.id === thisId;
    const seen = Date.parse(device.lastSeenAt);
    const days = Number.isFinite(seen) ? Math.floor((now.getTime() - seen) / DAY_MS) : null;
    return {
      ...device,
      isThis,
      sameNameAsThis:
        !isThis && self !== undefined && device.platform === self.platform && device.name === self.name,
      notSeenDays: days !== null && days >= STALE_DAYS ? days : null,
    };
  });
}

export async function loadDevices(client: ServiceClient, thisId: string, now = new Date()): Promise<DeviceEntry[]> {
  let answer: Record<string, unknown>;
  try {
    answer = await client.get('/api/devices');
  } catch (error) {
    throw new ApiError(error instanceof ApiError ? error.status : 0, 'devices', t('devices.loadFailed'));
  }
  const list = Array.isArray(answer.devices) ? answer.devices : [];
  return deviceEntries(
    list.map(readDevice).filter((d): d is Device => d !== null),
    thisId,
    now,
  );
}

/** Removes a device; returns the confirmation text. */
export async function removeDevice(client: ServiceClient, device: Pick<Device, 'id' | 'name'>): Promise<string> {
  try {
    await client.delete(`/api/devices/${segment(device.id)}`);
  } catch (error) {
    throw new ApiError(error instanceof ApiError ? error.status : 0, 'revoke', t('devices.removeFailed'));
  }
  return t('devices.removed', { name: device.name });
}
