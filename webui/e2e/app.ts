// Steps through the web UI the way a person does, finding elements by role and visible text.
import { expect } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';

export const PASSWORD = 'correct horse battery';
const LONG = 30_000;

export async function signUp(page: Page, origin: string, email: string, name = 'Tester'): Promise<void> {
  await page.goto(`${origin}/signup`);
  await page.getByLabel('Name').fill(name);
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign up' }).click();
  await waitForApp(page);
}

export async function signIn(page: Page, origin: string, email: string, password = PASSWORD): Promise<void> {
  await page.goto(`${origin}/login`);
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password').fill(password);
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
}

export async function waitForApp(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'New note' }).waitFor({ timeout: LONG });
}

export async function waitForSignInPage(page: Page): Promise<void> {
  await page.getByRole('heading', { name: 'Sign in to Fernquill' }).waitFor({ timeout: LONG });
}

/** Creates a note, types its title, and returns its id (from the address). */
export async function createNote(page: Page, title: string): Promise<string> {
  const before = page.url();
  await page.getByRole('button', { name: 'New note' }).click();
  // A page already showing a note matches the pattern too: wait for the new address.
  await page.waitForURL((url) => url.href !== before && /\/notes\/[0-9a-f-]{36}$/.test(url.pathname), { timeout: LONG });
  const id = new URL(page.url()).pathname.split('/').pop()!;
  const field = page.getByLabel('Title', { exact: true });
  await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
  await field.fill(title);
  await field.press('Enter');
  return id;
}

export async function syncIndicatorText(page: Page): Promise<string> {
  return (await page.locator('.sync-indicator').innerText()).trim();
}

/** Everything of the page's own that a script in it can read: storage and cookies. */
export async function pageReadable(page: Page): Promise<string> {
  return page.evaluate(() =>
    JSON.stringify({
      local: { ...localStorage },
      session: { ...sessionStorage },
      cookie: document.cookie,
    }),
  );
}

/** Collects the bodies of every answer of the local origin the context receives. */
export function recordAnswers(context: BrowserContext, origin: string): string[] {
  const bodies: string[] = [];
  context.on('response', (response) => {
    if (!response.url().startsWith(origin)) return;
    const type = response.headers()['content-type'] ?? '';
    if (!/json|text\/plain/.test(type)) return;
    response.text().then(
      (text) => bodies.push(`${response.url()} ${text}`),
      () => {},
    );
  });
  return bodies;
}

export function editorOf(page: Page) {
  return page.getByRole('textbox', { name: 'Note text' });
}

export { expectAccessible, shot, shotsInEveryLook } from './axe';
