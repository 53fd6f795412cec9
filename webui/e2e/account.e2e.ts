// Settings → Account and Devices as a person uses them: two-factor sign-in from setup to the
// sign-ins it guards, linking the development sign-in service, signing out everywhere, deleting
// the account, and a removed device signed out at its next check.
import { createHash, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import Database from 'better-sqlite3';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { expectAccessible, PASSWORD, shot, shotsInEveryLook, signIn, syncIndicatorText, waitForApp, waitForSignInPage } from './app';
import { accountOf, createAccount, newEmail, totp } from './service';
import { startStack, type Device, type Stack } from './stack';

let stack: Stack;

beforeAll(async () => {
  stack = await startStack();
});
afterAll(async () => {
  await stack?.stop();
});

async function openAccountTab(page: Page, origin: string): Promise<void> {
  await page.goto(`${origin}/settings/account`);
  await page.getByRole('heading', { name: 'Sign-in methods' }).waitFor({ timeout: 30_000 });
}

async function signOutByMenu(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Tester' }).click();
  await page.getByRole('menuitem', { name: 'Sign out' }).click();
  await waitForSignInPage(page);
}

/** Makes the account's sign-ins old, so that changing the second factor asks for the password. */
function ageSignIns(email: string): void {
  const { userId } = accountOf(stack.serviceData, email);
  const db = new Database(path.join(stack.serviceData, 'service.db'));
  try {
    db.prepare('UPDATE sessions SET authenticated_at = ? WHERE user_id = ?').run('2000-01-01T00:00:00.000Z', userId);
  } finally {
    db.close();
  }
}

/** Links the development service's `address` to another account, straight at the service. */
async function linkElsewhere(address: string): Promise<void> {
  const cookie = await createAccount(stack.notes, newEmail('other'), PASSWORD);
  const post = (route: string, body: string, type = 'application/json') =>
    fetch(`${stack.notes}${route}`, { method: 'POST', headers: { 'content-type': type, cookie }, body, redirect: 'manual' });
  const verifier = randomBytes(32).toString('base64url');
  const challenge = createHash('sha256').update(verifier).digest('base64url');
  const started = (await (await post('/auth/oauth-start', JSON.stringify({ provider: 'google', client: 'desktop', challenge, intent: 'link' }))).json()) as { url: string };
  const flow = new URL(started.url).searchParams.get('flow')!;
  const consent = await post('/auth/dev-idp', new URLSearchParams({ flow, email: address, verified: '1', action: 'allow' }).toString(), 'application/x-www-form-urlencoded');
  const code = new URL(consent.headers.get('location')!).searchParams.get('code')!;
  const linked = await post('/auth/oauth-exchange', JSON.stringify({ code, verifier }));
  expect(await linked.json()).toMatchObject({ status: 'linked' });
}

async function signedInDevice(email: string): Promise<Device> {
  const device = await stack.device();
  await signIn(device.page, device.origin, email);
  await waitForApp(device.page);
  // The device registers with its first sync.
  await expect.poll(() => syncIndicatorText(device.page), { timeout: 30_000 }).toBe('Synced');
  return device;
}

describe('two-factor sign-in', () => {
  it('is set up from the shown key, guards the next sign-ins, takes a recovery code once and turns off', async () => {
    const email = newEmail('totp');
    await createAccount(stack.notes, email, PASSWORD);
    const device = await signedInDevice(email);
    const { page, origin } = device;
    try {
      ageSignIns(email);
      await openAccountTab(page, origin);
      await page.getByText('Off. Turn it on', { exact: false }).waitFor();
      await expectAccessible(page);

      // An old sign-in: the password first, and a wrong one is refused with the service's text.
      await page.getByRole('button', { name: 'Set up' }).click();
      const password = page.getByLabel('Password');
      await password.fill('not the password');
      await page.getByRole('button', { name: 'Continue' }).click();
      await page.locator('.field-error').waitFor();
      await password.fill(PASSWORD);
      await page.getByRole('button', { name: 'Continue' }).click();

      const key = page.locator('.totp-secret code');
      await key.waitFor();
      const shown = await key.innerText();
      expect(shown).toMatch(/^([A-Z2-7]{4} )+[A-Z2-7]{1,4}$/);
      const secret = shown.replace(/\s/g, '');
      expect(await page.getByRole('img', { name: 'QR code for the authenticator app' }).isVisible()).toBe(true);
      await expectAccessible(page);
      await shotsInEveryLook(page, 'account-totp-setup');

      await page.getByLabel('Code from the app').fill('000000');
      await page.getByRole('button', { name: 'Turn on' }).click();
      await page.locator('.field-error').waitFor();
      await page.getByLabel('Code from the app').fill(totp(secret));
      await page.getByRole('button', { name: 'Turn on' }).click();

      const list = page.getByRole('list', { name: 'Recovery codes' });
      await list.waitFor();
      const codes = (await list.getByRole('listitem').allInnerTexts()).map((c) => c.trim());
      expect(codes).toHaveLength(10);
      for (const code of codes) expect(code).toMatch(/^[a-z2-9]{5}-[a-z2-9]{5}$/);
      const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download' }).click()]);
      expect(download.suggestedFilename()).toBe('fernquill-recovery-codes.txt');
      expect(download.url()).toMatch(/^blob:/);
      expect(readFileSync((await download.path())!, 'utf8')).toBe(
        `Fernquill recovery codes for ${email}. Each works once.\n\n${codes.join('\n')}\n`,
      );
      await expectAccessible(page);
      await shot(page, 'account-recovery-codes');
      await page.getByRole('button', { name: 'I have saved them' }).click();
      await page.getByText('10 recovery codes left', { exact: false }).waitFor();

      // The code of the enabling step is spent; the authenticator's next one signs in.
      await signOutByMenu(page);
      await signIn(page, origin, email);
      await page.getByLabel('Sign-in code').fill(totp(secret, Date.now() + 30_000));
      await page.getByRole('button', { name: 'Continue' }).click();
      await waitForApp(page);

      await signOutByMenu(page);
      await signIn(page, origin, email);
      await page.getByLabel('Sign-in code').fill(codes[0]!);
      await page.getByRole('button', { name: 'Continue' }).click();
      await waitForApp(page);

      // The used recovery code does not work twice, not even to turn two-factor sign-in off.
      await openAccountTab(page, origin);
      await page.getByText('9 recovery codes left', { exact: false }).waitFor();
      await page.getByRole('button', { name: 'Turn off' }).click();
      const proof = page.getByLabel('Code from the app, recovery code or password');
      await proof.fill(codes[0]!);
      await page.getByRole('button', { name: 'Turn off' }).click();
      await page.locator('.field-error').waitFor();
      await expectAccessible(page);
      await proof.fill(PASSWORD);
      await page.getByRole('button', { name: 'Turn off' }).click();
      await page.getByText('Off. Turn it on', { exact: false }).waitFor();

      await signOutByMenu(page);
      await signIn(page, origin, email);
      await waitForApp(page);
    } finally {
      await device.close();
    }
  });
});

describe('sign-in methods', () => {
  it('links the development service through the system browser, tells a cancelled link, and unlinks it', async () => {
    const email = newEmail('link');
    await createAccount(stack.notes, email, PASSWORD);
    const device = await signedInDevice(email);
    const { page, origin } = device;
    // The shell hands addresses off the local origin to the system browser; the test plays both.
    let handedOff: string | null = null;
    await page.route(`${stack.notes}/auth/dev-idp**`, async (route) => {
      handedOff = route.request().url();
      await route.fulfill({ status: 204 });
    });
    const browser = await stack.browser.newContext();
    /** Links Google, answering the service's page with `action`; returns the deep link's query. */
    async function link(action: 'Continue' | 'Cancel', address: string): Promise<URLSearchParams> {
      handedOff = null;
      await page.getByRole('button', { name: 'Link Google' }).click();
      await page.getByText('Continue in the browser window that opened.', { exact: false }).waitFor();
      await expect.poll(() => handedOff).not.toBeNull();
      expect(JSON.parse((await page.evaluate(() => localStorage.getItem('notes:oauth-pending')))!)).toMatchObject({
        intent: 'link',
        next: '/settings/account',
      });
      const outside = await browser.newPage();
      await outside.goto(handedOff!);
      await outside.getByLabel(/e-?mail/i).fill(address);
      const redirect = outside.waitForResponse((r) => r.url().includes('/auth/dev-idp') && r.request().method() === 'POST');
      await outside.getByRole('button', { name: action }).click();
      const location = new URL((await redirect).headers().location ?? '');
      await outside.close();
      return location.searchParams;
    }

    try {
      await openAccountTab(page, origin);
      await page.getByText('You can sign in with your email and password.').waitFor();
      await expectAccessible(page);

      const cancelled = await link('Cancel', email);
      expect(cancelled.get('error')).toBe('oauth');
      // What the shell's deep-link handling does with fernquill://auth/callback?error=…
      await page.goto(`${origin}/login?error=oauth`);
      await page.waitForURL(`${origin}/settings/account`);
      await page.getByRole('alert').filter({ hasText: 'Signing in with the external service failed.' }).waitFor();

      // A service account already linked to someone else is refused, and told here.
      const taken = newEmail('taken');
      await linkElsewhere(taken);
      const refused = await link('Continue', taken);
      await page.goto(`${origin}/login?oauth=${encodeURIComponent(refused.get('code')!)}`);
      await page.waitForURL(`${origin}/settings/account`);
      await page.getByRole('alert').filter({ hasText: 'already linked to another Fernquill account' }).waitFor();

      const allowed = await link('Continue', email);
      await page.goto(`${origin}/login?oauth=${encodeURIComponent(allowed.get('code')!)}`);
      await page.waitForURL(`${origin}/settings/account`);
      await page.getByText(`Linked: ${email}`).waitFor({ timeout: 30_000 });
      await expectAccessible(page);
      await shot(page, 'account-linked');

      await page.getByRole('button', { name: 'Unlink Google' }).click();
      await page.getByText('Google unlinked').waitFor();
      await page.getByRole('button', { name: 'Link Google' }).waitFor();
    } finally {
      await browser.close();
      await device.close();
    }
  });
});

describe('sessions and devices', () => {
  it('removes another device, which is signed out at its next session check', async () => {
    const email = newEmail('devices');
    await createAccount(stack.notes, email, PASSWORD);
    const first = await signedInDevice(email);
    const second = await signedInDevice(email);
    try {
      const { page, origin } = first;
      await page.goto(`${origin}/settings/devices`);
      const rows = page.locator('.device-list li');
      await expect.poll(() => rows.count(), { timeout: 30_000 }).toBe(2);
      await page.getByText('This device', { exact: true }).waitFor();
      await page.getByText('same name as this one', { exact: false }).waitFor();
      await expectAccessible(page);
      await shotsInEveryLook(page, 'devices');

      const other = rows.filter({ has: page.getByRole('button') });
      const name = (await other.locator('.device-name').innerText()).trim();
      await other.getByRole('button').click();
      await page.getByRole('dialog', { name: `Remove “${name}”?` }).waitFor();
      await expectAccessible(page);
      await page.getByRole('dialog').getByRole('button', { name: 'Remove' }).click();
      await page.getByText(`“${name}” removed`).waitFor();
      await expect.poll(() => rows.count()).toBe(1);

      // Gaining the focus is one of the moments the session is checked.
      await second.page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await second.page.waitForURL(`${second.origin}/login?error=revoked`, { timeout: 30_000 });
      await second.page.getByText('This device was removed in the account settings', { exact: false }).waitFor();
    } finally {
      await first.close();
      await second.close();
    }
  });

  it('signs out on all devices, and deletes the account after asking', async () => {
    const email = newEmail('everywhere');
    await createAccount(stack.notes, email, PASSWORD);
    const first = await signedInDevice(email);
    const second = await signedInDevice(email);
    try {
      await openAccountTab(first.page, first.origin);
      await first.page.getByRole('button', { name: 'Sign out on all devices' }).click();
      await waitForSignInPage(first.page);
      await second.page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await second.page.waitForURL(`${second.origin}/login?error=expired`, { timeout: 30_000 });

      await signIn(first.page, first.origin, email);
      await waitForApp(first.page);
      await openAccountTab(first.page, first.origin);
      await first.page.getByRole('button', { name: 'Delete account…' }).click();
      const dialog = first.page.getByRole('dialog', { name: 'Delete the account forever?' });
      await dialog.waitFor();
      await expectAccessible(first.page);
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await first.page.getByRole('button', { name: 'Delete account…' }).click();
      await dialog.getByRole('button', { name: 'Delete forever' }).click();
      await first.page.waitForURL(`${first.origin}/login?error=deleted`, { timeout: 30_000 });
      await first.page.getByText('The account is being deleted. A confirmation email is on its way.').waitFor();

      await signIn(first.page, first.origin, email);
      await first.page.getByRole('alert').waitFor();
      expect(new URL(first.page.url()).pathname).toBe('/login');
    } finally {
      await first.close();
      await second.close();
    }
  });
});
