import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Client, signUp, startTestService, type TestService } from './helpers.js';

let svc: TestService;
beforeAll(async () => {
  svc = await startTestService();
});
afterAll(() => svc.stop());

describe('devices', () => {
  it('registers, lists and removes devices; a removed one learns it was revoked', async () => {
    const ann = await signUp(svc, 'Ann');
    const phone = new Client(svc.notesUrl);
    await phone.signIn(ann.email, ann.password);
    const laptopId = crypto.randomUUID();
    const phoneId = crypto.randomUUID();
    expect((await ann.client.call('POST', '/api/devices', { id: laptopId, name: 'App · Linux', platform: 'linux' })).status).toBe(200);
    expect((await phone.call('POST', '/api/devices', { id: phoneId, name: 'App · Linux', platform: 'linux' })).status).toBe(200);
    // Registering again is harmless.
    expect((await phone.call('POST', '/api/devices', { id: phoneId, name: 'App · Linux', platform: 'linux' })).status).toBe(200);

    const list = await ann.client.call<{ devices: { id: string; name: string; platform: string; last_seen_at: string; created_at: string }[] }>('GET', '/api/devices');
    expect(list.body.devices.map((d) => d.id).sort()).toEqual([laptopId, phoneId].sort());
    expect(Object.keys(list.body.devices[0]).sort()).toEqual(['created_at', 'id', 'last_seen_at', 'name', 'platform']);

    const token = await phone.call('GET', `/api/powersync/token?device=${phoneId}`);
    expect(token.status).toBe(200);
    expect(token.body).toMatchObject({ endpoint: svc.syncUrl });
    expect(Date.parse(token.body.expiresAt as string)).toBeGreaterThan(Date.now());

    expect((await ann.client.call('DELETE', `/api/devices/${phoneId}`)).status).toBe(200);
    expect((await phone.call('GET', `/auth/session?device=${phoneId}`)).body).toEqual({ user: null, device: 'revoked' });
    const refused = await phone.call('GET', `/api/powersync/token?device=${phoneId}`);
    expect(refused.status).toBe(403);
    expect(refused.body.error).toBe('device_revoked');
    // The id stays taken, and the list no longer shows it.
    expect((await ann.client.call('POST', '/api/devices', { id: phoneId, name: 'x', platform: 'linux' })).status).toBe(409);
    expect((await ann.client.call<{ devices: { id: string }[] }>('GET', '/api/devices')).body.devices.map((d) => d.id)).toEqual([laptopId]);
    expect((await ann.client.call('GET', `/auth/session?device=${laptopId}`)).body).toEqual({ user: ann.user });
  });

  it('keeps accounts apart and tells an ended session from a removed device', async () => {
    const ann = await signUp(svc, 'Ann');
    const eve = await signUp(svc, 'Eve');
    const id = crypto.randomUUID();
    await ann.client.call('POST', '/api/devices', { id, name: 'App · Linux', platform: 'linux' });

    const cases: { who: Client; method: string; path: string; body?: unknown; status: number }[] = [
      { who: eve.client, method: 'POST', path: '/api/devices', body: { id, name: 'x', platform: 'linux' }, status: 409 },
      { who: eve.client, method: 'DELETE', path: `/api/devices/${id}`, status: 404 },
      { who: eve.client, method: 'GET', path: `/api/powersync/token?device=${id}`, status: 403 },
      { who: ann.client, method: 'GET', path: `/api/powersync/token?device=${crypto.randomUUID()}`, status: 403 },
      { who: new Client(svc.notesUrl), method: 'GET', path: `/api/powersync/token?device=${id}`, status: 401 },
      { who: new Client(svc.notesUrl), method: 'GET', path: '/api/devices', status: 401 },
    ];
    for (const c of cases) expect((await c.who.call(c.method, c.path, c.body)).status, `${c.method} ${c.path}`).toBe(c.status);
    // Eve's check with Ann's device id tells her nothing.
    expect((await eve.client.call('GET', `/auth/session?device=${id}`)).body).toEqual({ user: eve.user });

    await ann.client.call('POST', '/auth/sign-out', {});
    expect((await ann.client.call('GET', `/auth/session?device=${id}`)).body).toEqual({ user: null });
    expect((await ann.client.call('GET', `/api/powersync/token?device=${id}`)).status).toBe(401);
  });
});
