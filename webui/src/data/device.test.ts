import { describe, expect, it } from 'vitest';
import { deviceIdentity, deviceName, devicePlatform, DEVICE_KEY } from './device';

const UA = {
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/156.0 Safari/537.36',
  mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 Version/17.5 Safari/605.1.15',
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)',
  android: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/156.0 Mobile Safari/537.36',
  iphone: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148',
  ipad: 'Mozilla/5.0 (iPad; CPU OS 17_5 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148',
  other: 'SomeBot/1.0',
};

describe('device name and platform', () => {
  it.each([
    [UA.windows, 'App · Windows', 'windows'],
    [UA.mac, 'App · macOS', 'macos'],
    [UA.linux, 'App · Linux', 'linux'],
    [UA.android, 'App · Android', 'linux'],
    [UA.iphone, 'App · iPhone', 'linux'],
    [UA.ipad, 'App · iPad', 'linux'],
    [UA.other, 'App', 'linux'],
  ])('%s', (ua, name, platform) => {
    expect(deviceName(ua)).toBe(name);
    expect(devicePlatform(ua)).toBe(platform);
  });
});

function storage(entries: Record<string, string> = {}) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}

describe('device id', () => {
  let n = 0;
  const newId = () => `id-${++n}`;

  it('keeps one id per user and moves the older shared one to the first user', () => {
    const s = storage({ [DEVICE_KEY]: 'old' });
    expect(deviceIdentity('u1', s, UA.linux, newId).id).toBe('old');
    expect(s.map.get(`${DEVICE_KEY}:u1`)).toBe('old');
    expect(s.map.has(DEVICE_KEY)).toBe(false);
    expect(deviceIdentity('u1', s, UA.linux, newId).id).toBe('old');
    const other = deviceIdentity('u2', s, UA.linux, newId).id;
    expect(other).not.toBe('old');
    expect(s.map.get(`${DEVICE_KEY}:u2`)).toBe(other);
  });

  it('renews under the same key and forgets', () => {
    const s = storage({ [`${DEVICE_KEY}:u1`]: 'mine' });
    const device = deviceIdentity('u1', s, UA.linux, newId);
    const renewed = device.renew();
    expect(device.id).toBe(renewed);
    expect(s.map.get(`${DEVICE_KEY}:u1`)).toBe(renewed);
    device.forget();
    expect(s.map.has(`${DEVICE_KEY}:u1`)).toBe(false);
  });

  it('uses a fresh id when storage cannot be read', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {},
      removeItem: () => {},
    };
    expect(deviceIdentity('u1', broken, UA.linux, () => 'fresh').id).toBe('fresh');
    expect(deviceIdentity('u1', null, UA.linux, () => 'fresh2').id).toBe('fresh2');
  });
});
