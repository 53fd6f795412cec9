// Signing in: the second factor, the desktop external sign-in through the system browser and
// the deep-link return, and the way signed-out visitors are sent to the sign-in page.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PASSWORD, signIn, syncIndicatorText, waitForApp, waitForSignInPage } from './app';
import { createAccount, enableSecondFactor, newEmail } from './service';
import { startStack, type Stack } from './stack';

let stack: Stack;

beforeAll(async () => {
  stack = await startStack();
});
afterAll(async () => {
  await stack?.stop();
});

describe('signing in', () => {
  it('sends a signed-out visitor to the sign-in page and back to the address after signing in', async () => {
    const email = newEmail('next');
    await createAccount(stack.notes, email, PASSWORD);
    const device = await stack.device();
    const { page, origin } = device;
    try {
      await page.goto(`${origin}/settings/devices?x=1`);
      await waitForSignInPage(page);
      expect(page.url()).toBe(`${origin}/login?next=${encodeURIComponent('/settings/devices?x=1')}`);

      await page.getByRole('button', { name: 'Sign in', exact: true }).click();
      expect(await page.getByText('This address looks like it has a typo').isVisible()).toBe(true);

      await page.getByLabel('Email').fill(email);
      await page.getByLabel('Password').fill('wrong password');
      await page.getByRole('button', { name: 'Sign in', exact: true }).click();
      await page.getByRole('alert').waitFor();

      await page.getByLabel('Password').fill(PASSWORD);
      await page.getByRole('button', { name: 'Sign in', exact: true }).click();
      await page.waitForURL(`${origin}/settings/devices?x=1`);
      await waitForApp(page);
      // The device registers with the first sync; the list then names it.
      await expect.poll(() => syncIndicatorText(page), { timeout: 30_000 }).toBe('Synced');
      await page.reload();
      await page.getByText('This device', { exact: true }).waitFor({ timeout: 30_000 });
    } finally {
      await device.close();
    }
  });

  it('asks for the second factor, and not again on a remembered device', async () => {
    const email = newEmail('mfa');
    const cookie = await createAccount(stack.notes, email, PASSWORD);
    const [recovery] = await enableSecondFactor(stack.notes, cookie);
    const device = await stack.device();
    const { page, origin } = device;
    try {
      await signIn(page, origin, email);
      const code = page.getByLabel('Sign-in code');
      await code.waitFor();
      await page.getByRole('button', { name: 'Continue' }).click();
      expect(await page.getByText('Enter the code').isVisible()).toBe(true);

      await code.fill('000000');
      await page.getByRole('button', { name: 'Continue' }).click();
      await page.getByRole('alert').waitFor();

      await code.fill(recovery!);
      await page.getByLabel('Remember this device for 30 days').check();
      await page.getByRole('button', { name: 'Continue' }).click();
      await waitForApp(page);
      expect(new URL(page.url()).pathname).toBe('/home');

      await page.getByRole('button', { name: 'Tester' }).click();
      await page.getByRole('menuitem', { name: 'Sign out' }).click();
      await waitForSignInPage(page);

      await signIn(page, origin, email);
      await waitForApp(page);
    } finally {
      await device.close();
    }
  });

  it('signs in through the system browser and comes back by the deep link', async () => {
    const device = await stack.device();
    const { page, origin } = device;
    // The shell hands addresses off the local origin to the system browser; here the test
    // plays both parts.
    let handedOff: string | null = null;
    await page.route(`${stack.notes}/auth/dev-idp**`, async (route) => {
      handedOff = route.request().url();
      // "No content" leaves the page where it is, as the shell's hand-off does.
      await route.fulfill({ status: 204 });
    });
    const browser = await stack.browser.newContext();
    try {
      await page.goto(`${origin}/login`);
      await page.getByRole('button', { name: 'Continue with Google' }).click();
      await page
        .getByText('Continue in the browser window that opened. You will come back here after signing in.')
        .waitFor();
      await expect.poll(() => handedOff).not.toBeNull();
      const pending = await page.evaluate(() => localStorage.getItem('notes:oauth-pending'));
      expect(JSON.parse(pending!)).toMatchObject({ intent: 'sign-in', verifier: expect.stringMatching(/^[\w-]{43}$/) });

      const outside = await browser.newPage();
      await outside.goto(handedOff!);
      await outside.getByLabel(/e-?mail/i).fill(newEmail('oauth'));
      const redirect = outside.waitForResponse(
        (r) => r.url().includes('/auth/dev-idp') && r.request().method() === 'POST',
      );
      await outside.getByRole('button', { name: /continue/i }).click();
      const location = (await redirect).headers().location ?? '';
      const deepLink = new URL(location);
      expect(`${deepLink.protocol}//${deepLink.host}${deepLink.pathname}`).toBe('fernquill://auth/callback');
      const code = deepLink.searchParams.get('code');
      expect(code).toBeTruthy();

      // What the shell's deep-link handling does with fernquill://auth/callback?code=…
      await page.goto(`${origin}/login?oauth=${encodeURIComponent(code!)}`);
      await waitForApp(page);
      expect(new URL(page.url()).pathname).toBe('/home');
      expect(await page.evaluate(() => localStorage.getItem('notes:oauth-pending'))).toBeNull();
    } finally {
      await browser.close();
      await device.close();
    }
  });

  it('shows the external sign-in error of a return without a pending sign-in', async () => {
    const device = await stack.device();
    const { page, origin } = device;
    try {
      await page.goto(`${origin}/login?oauth=stale-code`);
      await page.getByText('Signing in with the external service failed. Please try again.').waitFor();
      await page.goto(`${origin}/login?error=oauth_email`);
      await page.getByText('The service did not share an email address.', { exact: false }).waitFor();
    } finally {
      await device.close();
    }
  });

  it('shows the service’s lock-out after repeated wrong passwords, in the interface language', async () => {
    const email = newEmail('locked');
    await createAccount(stack.notes, email, PASSWORD);
    // Someone else guessed first.
    for (let i = 0; i < 5; i++) {
      const r = await fetch(`${stack.notes}/auth/sign-in`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ email, password: `guess ${i}` }),
      });
      expect(r.status).toBe(401);
    }
    const device = await stack.device();
    const { page, origin } = device;
    try {
      await signIn(page, origin, email);
      const alert = page.getByRole('alert');
      await alert.waitFor();
      expect(await alert.innerText()).toBe('Too many attempts. Try again in 1 minute.');
      await page.screenshot({ path: `${process.env.FERNQUILL_SHOTS ?? '/tmp'}/signin-locked.png` });
      // The password is kept, so that the person can try again once the wait is over.
      expect(await page.getByLabel('Password').inputValue()).toBe(PASSWORD);

      await page.evaluate(() => localStorage.setItem('notes:language', 'ru'));
      await page.reload();
      await page.getByLabel('Электронная почта').fill(email);
      await page.getByLabel('Пароль').fill(PASSWORD);
      await page.getByRole('button', { name: 'Войти', exact: true }).click();
      await page.getByText('Слишком много попыток. Попробуйте снова через 1 минуту.').waitFor();
    } finally {
      await device.close();
    }
  });
});
