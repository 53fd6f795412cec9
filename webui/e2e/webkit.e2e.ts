// Typing into a note in WebKitGTK, the engine of the desktop program (Chromium is not enough for
// input handling): real key events through WebKit's WebDriver under a virtual display, against
// the development host and the reference service. The typed text must reach the local database
// (the derived note row the list reads, and the document rows a reload reads) and the service.
import { writeFileSync } from 'node:fs';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { PASSWORD } from './app';
import { newEmail, serviceRow } from './service';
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

async function until<T>(what: string, probe: () => Promise<T | null | undefined | false>, ms = 30_000): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe().catch(() => null);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

it('types into a note in WebKitGTK and the text reaches the local database', { timeout: 360_000 }, async () => {
  const host = await stack.host();
  wk = await startWebKit();
  const page = wk;
  await page.navigate(host.keyUrl);
  await page.navigate(`${host.origin}/signup`);
  const field = (css: string) => until(css, () => page.find(css));
  await page.sendKeys(await field('input[autocomplete="name"]'), 'Webkit');
  await page.sendKeys(await field('input[type="email"]'), newEmail('webkit'));
  await page.sendKeys(await field('input[type="password"]'), PASSWORD);
  await page.click(await field('button[type="submit"]'));

  await page.click(await until('the New note button', () => page.find('button.new-note'), 60_000));
  const noteId = await until('the new note', async () => /\/notes\/([0-9a-f-]{36})$/.exec(await page.url())?.[1]);
  await until('the title field to have the focus', () => page.run<boolean>("return document.activeElement?.classList.contains('title-field')"));
  await page.typeKeys('From WebKit');
  await page.typeKeys('\uE007'); // Enter: on into the text
  await until('the editor to have the focus', () => page.run<boolean>("return document.activeElement?.classList.contains('note-editor')"));
  await page.typeKeys('# Typed in WebKit');
  await page.typeKeys('\uE007');
  await page.typeKeys('[ ] real keys, accents: déjà vu');

  const text = () => page.run<string>("return document.querySelector('.note-editor').innerText");
  expect(await until('the typed text', async () => ((await text()).includes('déjà vu') ? await text() : null))).toMatch(
    /Typed in WebKit\s+real keys, accents: déjà vu/,
  );
  expect(await page.run<number>("return document.querySelectorAll('.note-editor h1, .note-editor ul[data-type=taskList] li').length")).toBe(2);

  // The derived row in the local database feeds the note list.
  await until('the note list to show the text', () =>
    page.run<boolean>("return document.querySelector('.note-list')?.innerText.includes('Typed in WebKit real keys')"),
  );
  // A reload reads the document back from the local rows.
  await page.navigate(`${host.origin}/notes/${noteId}`);
  try {
    await until('the document after a reload', async () => (await text()).includes('déjà vu'), 90_000);
  } catch (error) {
    writeFileSync(`${process.env.FERNQUILL_SHOTS ?? '/tmp'}/webkit-failed.png`, await page.screenshot());
    console.log(await page.run<string>('return document.body.innerText'));
    throw error;
  }
  writeFileSync(`${process.env.FERNQUILL_SHOTS ?? '/tmp'}/webkit-note.png`, await page.screenshot());
  await until('the service to have the text', async () => String(serviceRow(stack.serviceData, 'notes', noteId)?.plain_text ?? '').includes('déjà vu'), 60_000);
  await host.close();
});
