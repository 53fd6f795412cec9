import { describe, expect, it } from 'vitest';
import { createServiceClient } from './api';
import { deviceEntries, loadDevices, removeDevice } from './devices';
import { fakeFetch } from './fakeFetch';

const NOW = new Date('2026-12-14T12:00:00Z');
const device = (id: string, name: string, platform: string, lastSeenAt: string) => ({
  id,
  name,
  platform,
  lastSeenAt,
  createdAt: '2026-01-01T00:00:00Z',
});

describe('device list', () => {
  it('marks this device, namesakes on the same platform and long-unseen devices', () => {
    const entries = deviceEntries(
      [
        device('me', 'App · Linux', 'linux', '2026-12-14T11:00:00Z'),
        device('twin', 'App · Linux', 'linux', '2026-11-14T12:00:00Z'),
        device('other-os', 'App · Linux', 'windows', '2026-11-14T12:00:01Z'),
        device('phone', 'App · Android', 'linux', 'garbage'),
      ],
      'me',
      NOW,
    );
    expect(entries.map((e) => [e.id, e.isThis, e.sameNameAsThis, e.notSeenDays])).toEqual([
      ['me', true, false, null],
      ['twin', false, true, 30],
      ['other-os', false, false, null],
      ['phone', false, false, null],
    ]);
  });

  it('reports its own codes and texts for failures', async () => {
    const failing = createServiceClient('account', { fetch: fakeFetch({ status: 500 }).fetch });
    await expect(loadDevices(failing, 'me')).rejects.toMatchObject({ code: 'devices', message: 'Could not load devices' });
    await expect(removeDevice(failing, { id: 'x', name: 'Old' })).rejects.toMatchObject({
      code: 'revoke',
      message: 'Could not remove the device',
    });
  });

  it('removes by encoded id and confirms by name', async () => {
    const { fetch, calls } = fakeFetch({ status: 200, body: '{}' });
    const text = await removeDevice(createServiceClient('account', { fetch }), { id: 'a/b', name: 'Old laptop' });
    expect(calls[0]).toMatchObject({ url: '/api/devices/a%2Fb', init: { method: 'DELETE' } });
    expect(text).toBe('“Old laptop” removed');
  });
});
