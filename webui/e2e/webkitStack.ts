// The set-up the WebKitGTK tests against the app share: one stack (devhost and reference service)
// and one WebKitGTK session per file, and a sign-up through the engine's own input handling.
import { afterAll, beforeAll } from 'vitest';
import { PASSWORD } from './app';
import { newEmail } from './service';
import { startStack, type Stack } from './stack';
import { startWebKit, until, type WebKitSession } from './webdriver';

export interface WebKitStack {
  stack(): Stack;
  /** Starts the host and the WebKitGTK session (closed after the file). */
  open(): Promise<{ page: WebKitSession; host: Awaited<ReturnType<Stack['host']>> }>;
}

export function webKitAgainstStack(): WebKitStack {
  let stack: Stack | undefined;
  let wk: WebKitSession | undefined;
  beforeAll(async () => {
    stack = await startStack();
  });
  afterAll(async () => {
    await wk?.close();
    await stack?.stop();
  });
  return {
    stack: () => stack!,
    async open() {
      const host = await stack!.host();
      wk = await startWebKit();
      return { page: wk, host };
    },
  };
}

/** Signs up a new account by typing into the sign-up form, and waits for the app. */
export async function signUpInWebKit(page: WebKitSession, host: { keyUrl: string; origin: string }, who: string): Promise<void> {
  await page.navigate(host.keyUrl);
  await page.navigate(`${host.origin}/signup`);
  const field = (css: string) => until(css, () => page.find(css));
  await page.sendKeys(await field('input[autocomplete="name"]'), 'Webkit');
  await page.sendKeys(await field('input[type="email"]'), newEmail(who));
  await page.sendKeys(await field('input[type="password"]'), PASSWORD);
  await page.click(await field('button[type="submit"]'));
  await until('the app', () => page.find('button.new-note'), 60_000);
}
