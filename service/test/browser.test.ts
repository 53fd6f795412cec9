import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chromium } from 'playwright-core';
import { CHROMIUM, buildPage, syncInChromium } from '../bench/browser.js';
import { currentStep, totpCode } from '../src/totp.js';
import { Client, signUp, startTestService, syncToken, type TestService } from './helpers.js';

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
  it('hands the session to the app, or lets the person choose a password on the service itself', async () => {
    const ann = await signUp(svc, 'Ann');
    const setup = await ann.client.call<{ secret: string }>('POST', '/auth/totp-setup', {});
    const enabled = await ann.client.call<{ codes: string[] }>('POST', '/auth/totp-enable', { code: totpCode(setup.body.secret, currentStep()) });
    const resetLink = async () => {
      await ann.client.call('POST', '/auth/reset', { email: ann.email });
      return new URL(svc.app.outbox.read().filter((m) => m.to === ann.email).pop()!.link!);
    };
    const live = () =>
      (svc.app.db.prepare('SELECT count(*) AS n FROM sessions WHERE user_id = ? AND ended_at IS NULL').get(ann.user.id) as { n: number }).n;

    const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox'] });
    try {
      // Through the app's kind of origin (here the service itself under the devhost's host name).
      const page = await browser.newPage();
      const viaApp = await resetLink();
      const before = live();
      await page.goto(`http://fernquill.localhost:${viaApp.port}${viaApp.pathname}${viaApp.search}`);
      await page.getByLabel('Sign-in code').fill('000000');
      await page.getByRole('button', { name: 'Continue' }).click();
      await page.getByText('The code is not valid.').waitFor();
      await page.getByLabel('Sign-in code').fill(totpCode(setup.body.secret, currentStep() + 1));
      await Promise.all([page.waitForURL(/\/reset-password$/), page.getByRole('button', { name: 'Continue' }).click()]);
      expect(live()).toBe(before + 1);
      // A used link leads to the sign-in page with the "link" error.
      await page.goto(`http://fernquill.localhost:${viaApp.port}${viaApp.pathname}${viaApp.search}`);
      await page.waitForURL(/\/login\?error=link$/);

      // Straight on the service: the page asks for the new password and ends its session again.
      const direct = await resetLink();
      const page2 = await browser.newPage();
      await page2.goto(direct.href);
      await page2.getByLabel('Sign-in code').fill(enabled.body.codes[0]);
      await page2.getByRole('button', { name: 'Continue' }).click();
      await page2.getByLabel('New password').fill('the newest password');
      await page2.getByRole('button', { name: 'Save password' }).click();
      await page2.getByText('Your password is changed').waitFor();
      await expect.poll(live).toBe(before + 1);
      expect((await new Client(svc.notesUrl).signIn(ann.email, 'the newest password')).body.status).toBe('mfa_required');
    } finally {
      await browser.close();
    }
  }, 60000);
});
