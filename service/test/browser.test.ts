import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chromium } from 'playwright-core';
import { CHROMIUM, buildPage, syncInChromium } from '../bench/browser.js';
import { currentStep, totpCode } from '../src/totp.js';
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

describe('the mail link page', () => {
  it('trades the link for a session, asking for the code when two-step sign-in is on', async () => {
    const ann = await signUp(svc, 'Ann');
    const setup = await ann.client.call<{ secret: string }>('POST', '/auth/totp-setup', {});
    await ann.client.call('POST', '/auth/totp-enable', { code: totpCode(setup.body.secret, currentStep()) });
    await ann.client.call('POST', '/auth/reset', { email: ann.email });
    const link = svc.app.outbox.read().filter((m) => m.to === ann.email).pop()!.link!;
    const sessions = () =>
      (svc.app.db.prepare('SELECT count(*) AS n FROM sessions WHERE user_id = ?').get(ann.user.id) as { n: number }).n;
    const before = sessions();

    const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox'] });
    try {
      const page = await browser.newPage();
      await page.goto(link);
      await page.getByLabel('Sign-in code').fill('000000');
      await page.getByRole('button', { name: 'Continue' }).click();
      await page.getByText('The code is not valid.').waitFor();
      await page.getByLabel('Sign-in code').fill(totpCode(setup.body.secret, currentStep() + 1));
      await Promise.all([page.waitForURL(/\/reset-password$/), page.getByRole('button', { name: 'Continue' }).click()]);
      expect(sessions()).toBe(before + 1);

      // A used link leads to the sign-in page with the "link" error.
      await page.goto(link);
      await page.waitForURL(/\/login\?error=link$/);
    } finally {
      await browser.close();
    }
  }, 60000);
});
