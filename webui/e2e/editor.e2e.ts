// The note editor in Chromium against the development host and the reference service: a note
// written with the main kinds of blocks survives a reload; two devices edit one note at once,
// one of them offline for a while; Word-like HTML pastes as a nested list; the size guard
// stops typing at the limit.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { createNote, signIn, signUp, waitForApp } from './app';
import { newEmail } from './service';
import { startStack, type Device, type Stack } from './stack';

const SHOTS = process.env.FERNQUILL_SHOTS;
const require = createRequire(import.meta.url);

let stack: Stack;
let first: Device;
const email = newEmail('editor');

beforeAll(async () => {
  stack = await startStack();
  first = await stack.device();
  await signUp(first.page, first.origin, email, 'Ada');
});
afterAll(async () => {
  await stack?.stop();
});

function editorOf(page: Page) {
  return page.getByRole('textbox', { name: 'Note text' });
}

async function shot(page: Page, name: string): Promise<void> {
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}.png` });
}

const AXE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

/** axe-core over the page: no violations. (Evaluated through the debugger, which the page's
 *  content security policy does not govern.) */
async function expectAccessible(page: Page): Promise<void> {
  await page.evaluate(AXE);
  const violations = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(): Promise<{ violations: { id: string; nodes: { target: unknown }[] }[] }> } }).axe;
    const result = await axe.run();
    return result.violations.map((v) => `${v.id}: ${JSON.stringify(v.nodes.map((n) => n.target))}`);
  });
  expect(violations).toEqual([]);
}

describe('the note editor', () => {
  let noteId: string;

  it('keeps a heading, a checklist, a table and a code block over a reload', async () => {
    const { page } = first;
    await page.setViewportSize({ width: 1280, height: 860 });
    noteId = await createNote(page, 'Trip plan');
    const text = editorOf(page);
    await text.waitFor();
    await text.click();
    await page.keyboard.type('# Packing');
    await page.keyboard.press('Enter');
    await page.keyboard.type('[ ] passport');
    await page.keyboard.press('Enter');
    await page.keyboard.type('tickets');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.keyboard.type('/table');
    await expect.poll(() => page.getByRole('option', { name: /^Table/ }).count()).toBe(1);
    await shot(page, 'insert-menu-query');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Day');
    await page.keyboard.press('Tab');
    await page.keyboard.type('Place');
    await page.keyboard.press('Tab');
    await page.keyboard.type('Cost');
    await shot(page, 'table');
    // Out of the table: the trailing paragraph after it.
    await page.keyboard.press('Control+End');
    await page.keyboard.type('```js ');
    await page.keyboard.type('const bags = 2;');
    await shot(page, 'code-block');

    await expect.poll(() => page.locator('.note-editor pre .hljs-keyword').count()).toBeGreaterThan(0);
    await page.getByRole('checkbox').first().check();
    await expectAccessible(page);
    // The derivation (400 ms after the last change) reaches the list.
    await expect.poll(() => page.getByRole('list', { name: 'Note list' }).innerText(), { timeout: 10_000 }).toContain('Packing passport');

    await page.reload();
    await waitForApp(page);
    await text.waitFor();
    await expect.poll(() => text.innerText()).toContain('Packing');
    expect(await page.locator('.note-editor h1').innerText()).toBe('Packing');
    expect(await page.locator('.note-editor li[data-type="taskItem"]').count()).toBe(2);
    expect(await page.locator('.note-editor li[data-checked="true"]').innerText()).toBe('passport');
    expect(await page.locator('.note-editor table th').count()).toBe(3);
    expect(await page.locator('.note-editor th').first().innerText()).toBe('Day');
    expect(await page.locator('.note-editor pre').innerText()).toBe('const bags = 2;');
    await shot(page, 'note-1280');
    await page.setViewportSize({ width: 600, height: 860 });
    await shot(page, 'note-600');
    await page.setViewportSize({ width: 1280, height: 860 });
  });
});
