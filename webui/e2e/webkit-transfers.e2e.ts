// Import in WebKitGTK, the engine of the desktop program: a Markdown file dropped on the
// Import and export tab is sent as an ArrayBuffer (the engine refuses file bodies) through
// the host to the service, and the import finishes.
import { writeFileSync } from 'node:fs';
import { afterAll, beforeAll, it } from 'vitest';
import { PASSWORD } from './app';
import { newEmail } from './service';
import { startStack, type Stack } from './stack';
import { startWebKit, type WebKitSession } from './webdriver';

let stack: Stack;
let wk: WebKitSession | undefined;

beforeAll(async () => {
  stack = await startStack();
});
afterAll(async () => {
  await wk?.close();
  await stack?.stop();
});

async function until<T>(what: string, probe: () => Promise<T | null | undefined | false>, ms = 60_000): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe().catch(() => null);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

// A drop as the tab receives it; the event's own data transfer cannot be set from a script.
const DROP = `
  const [name, text] = arguments;
  const file = new File([text], name);
  const drop = new Event('drop', { bubbles: true, cancelable: true });
  Object.defineProperty(drop, 'dataTransfer', { value: { files: [file], types: ['Files'] } });
  document.querySelector('.import-drop').dispatchEvent(drop);
`;

it('imports a dropped Markdown file in WebKitGTK', { timeout: 360_000 }, async () => {
  const host = await stack.host();
  wk = await startWebKit();
  const page = wk;
  const shots = process.env.FERNQUILL_SHOTS ?? '/tmp';
  await page.navigate(host.keyUrl);
  await page.navigate(`${host.origin}/signup`);
  const field = (css: string) => until(css, () => page.find(css));
  await page.sendKeys(await field('input[autocomplete="name"]'), 'Webkit');
  await page.sendKeys(await field('input[type="email"]'), newEmail('webkit-transfers'));
  await page.sendKeys(await field('input[type="password"]'), PASSWORD);
  await page.click(await field('button[type="submit"]'));
  await until('the app', () => page.find('button.new-note'));
  await page.navigate(`${host.origin}/settings/transfers`);
  try {
    // Without a notebook chosen (none may have arrived by sync yet) the service takes the default one.
    await until('the import section', () => page.find('.import-drop'));
    await page.run(DROP, 'Groceries.md', '# Groceries\n\n- apples\n- bread\n');
    await until('the finished import', () =>
      page.run<boolean>("return document.querySelector('.toast-text')?.textContent === 'Import finished: 1 note'"),
    );
  } catch (error) {
    writeFileSync(`${shots}/webkit-transfers-failed.png`, await page.screenshot());
    throw error;
  }
  writeFileSync(`${shots}/webkit-transfers.png`, await page.screenshot());
  await host.close();
});
