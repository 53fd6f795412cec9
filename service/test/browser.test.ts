import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildPage, syncInChromium } from '../bench/browser.js';
import { signUp, startTestService, syncToken, type TestService } from './helpers.js';

let svc: TestService;
beforeAll(async () => {
  svc = await startTestService();
});
afterAll(() => svc.stop());

describe('the published web client in Chromium', () => {
  it('syncs over HTTPS with the self-signed certificate from the devhost origin', async () => {
    const ann = await signUp(svc, 'Ann');
    const nb = svc.app.store.where('notebooks', 'owner_id', ann.user.id)[0].id;
    const ops = Array.from({ length: 200 }, (_, i) => ({ op: 'PUT', type: 'notes', id: crypto.randomUUID(), data: { notebook_id: nb, title: `n${i}` } }));
    expect((await ann.client.call<{ rejected: unknown[] }>('POST', '/api/sync/upload', { ops })).body.rejected).toEqual([]);
    const { endpoint, token } = await syncToken(ann);
    const pageDir = path.join(svc.dir, 'page');
    await buildPage(pageDir);
    const result = await syncInChromium(pageDir, endpoint, token);
    expect(result.error).toBeUndefined();
    expect(result.perTable).toMatchObject({ notes: 200, notebooks: 1, profiles: 1 });
  }, 120000);
});
