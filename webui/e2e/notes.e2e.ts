// One account on two devices: notes travel through the service, the session stays in the
// host, and the application keeps working (and refuses to sign out) without the service.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  createNote,
  pageReadable,
  PASSWORD,
  recordAnswers,
  signIn,
  signUp,
  syncIndicatorText,
  waitForApp,
  waitForSignInPage,
} from './app';
import { newEmail, serviceRow } from './service';
import { startStack, type Device, type Stack } from './stack';

let stack: Stack;
let first: Device;
let answers: string[];
const email = newEmail('notes');

beforeAll(async () => {
  stack = await startStack();
  first = await stack.device();
  answers = recordAnswers(first.context, first.origin);
});
afterAll(async () => {
  await stack?.stop();
});

describe('one account, two devices', () => {
  let noteId: string;

  it('signs up, creates and renames a note, and the note reaches the service', async () => {
    const { page } = first;
    await signUp(page, first.origin, email, 'Ada');
    expect(new URL(page.url()).pathname).toBe('/home');
    await expect.poll(() => page.getByRole('heading', { level: 1 }).innerText()).toMatch(/, Ada$/);

    noteId = await createNote(page, 'Shopping list');
    await page.getByRole('link', { name: /^Notes/ }).click();
    await expect.poll(() => page.getByRole('list', { name: 'Note list' }).innerText()).toContain('Shopping list');
    await expect
      .poll(() => serviceRow(stack.serviceData, 'notes', noteId)?.title, { timeout: 30_000 })
      .toBe('Shopping list');
    await expect.poll(() => syncIndicatorText(page), { timeout: 30_000 }).toBe('Synced');
  });

  it('receives the note on a second device that signs in', async () => {
    const second = await stack.device();
    try {
      await signIn(second.page, second.origin, email);
      await waitForApp(second.page);
      await second.page.goto(`${second.origin}/notes`);
      await expect
        .poll(() => second.page.getByRole('list', { name: 'Note list' }).innerText(), { timeout: 30_000 })
        .toContain('Shopping list');

      // A rename on the second device arrives on the first.
      await second.page.getByRole('link', { name: 'Shopping list' }).click();
      await second.page.getByLabel('Title', { exact: true }).fill('Groceries');
      await second.page.getByLabel('Title', { exact: true }).press('Enter');
      await first.page.goto(`${first.origin}/notes`);
      await expect
        .poll(() => first.page.getByRole('list', { name: 'Note list' }).innerText(), { timeout: 30_000 })
        .toContain('Groceries');
    } finally {
      await second.close();
    }
  });

  it('never lets the page see the session token', async () => {
    const token = first.sessionToken();
    expect(token, 'the host keeps a session for this run').toBeTruthy();
    const readable = await pageReadable(first.page);
    expect(readable).not.toContain(token!);
    expect(answers.length).toBeGreaterThan(5);
    for (const body of answers) {
      expect(body).not.toContain(token!);
      if (/\/auth\/(sign-in|sign-up|oauth-exchange)/.test(body)) expect(body).not.toMatch(/"(token|trust)"/);
    }
  });

  it('starts offline with the cached user, and refuses to sign out with unsent changes', async () => {
    const { page } = first;
    await stack.stopService();
    try {
      await page.goto(`${first.origin}/notes`);
      await waitForApp(page);
      await expect.poll(() => page.getByRole('list', { name: 'Note list' }).innerText()).toContain('Groceries');
      // The first note opens by itself in a wide window.
      expect(new URL(page.url()).pathname).toMatch(/^\/notes(\/|$)/);

      await createNote(page, 'Written offline');
      await expect
        .poll(() => syncIndicatorText(page), { timeout: 30_000 })
        .toMatch(/^(No connection to the server|Syncing|\d+ changes? to send)$/);

      await page.getByRole('button', { name: /Ada/ }).click();
      await page.getByRole('menuitem', { name: 'Sign out' }).click();
      await expect
        .poll(() => page.getByRole('alert').allInnerTexts(), { timeout: 20_000 })
        .toContainEqual(
          expect.stringMatching(
            /^No connection: \d+ changes? (has|have) not been sent\. You can sign out once they reach the server\.$/,
          ),
        );
      expect(new URL(page.url()).pathname).toMatch(/^\/notes\//);
    } finally {
      await stack.startService();
    }
    // Back online, the change made offline is sent.
    await expect.poll(() => syncIndicatorText(page), { timeout: 60_000 }).toBe('Synced');
  });

  it('shows the sign-in page when the session check at start answers 401', async () => {
    const { page } = first;
    await page.route('**/auth/session', (route) =>
      route.fulfill({ status: 401, contentType: 'application/json', body: '{"error":"unauthorized"}' }),
    );
    try {
      await page.goto(`${first.origin}/notes`);
      await waitForSignInPage(page);
      const url = new URL(page.url());
      expect(url.pathname).toBe('/login');
      expect(url.searchParams.get('next')).toBe('/notes');
      expect(await pageReadable(page)).not.toContain('notes:session-user');
      // Nor the first list kept for the next start (its titles).
      expect(await pageReadable(page)).not.toContain('notes:first-list');
    } finally {
      await page.unroute('**/auth/session');
    }
  });

  it('signs out once everything is sent, and leaves the sign-in page', async () => {
    const { page } = first;
    // The 401 above forgot the cached user only; the host still holds the session.
    await page.goto(`${first.origin}/home`);
    await waitForApp(page);
    await page.getByRole('button', { name: /Ada/ }).click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await waitForSignInPage(page);
    expect(new URL(page.url()).pathname).toBe('/login');
    expect(first.sessionToken()).toBeNull();
    expect(await pageReadable(page)).not.toContain('notes:first-list');
    await signIn(page, first.origin, email, PASSWORD);
    await waitForApp(page);
  });
});
