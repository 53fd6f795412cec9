// The calendar in Chromium against the development host and the reference service: a date typed
// into a checklist item shows in the agenda as a deadline; "Move to tomorrow" moves it in the
// note's text and the home page's "Coming up"; ticking it in the calendar ticks the item in the
// note on a second device.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { createNote, signIn, signUp, waitForApp } from './app';
import { newEmail } from './service';
import { startStack, type Device, type Stack } from './stack';

const SHOTS = process.env.FERNQUILL_SHOTS;
const require = createRequire(import.meta.url);
const AXE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

let stack: Stack;
let first: Device;
const email = newEmail('calendar');

beforeAll(async () => {
  stack = await startStack();
  first = await stack.device();
  await signUp(first.page, first.origin, email, 'Ada');
});
afterAll(async () => {
  await stack?.stop();
});

async function shot(page: Page, name: string): Promise<void> {
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}.png`, fullPage: true });
}

async function expectAccessible(page: Page): Promise<void> {
  await page.evaluate(AXE);
  const violations = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(): Promise<{ violations: { id: string; nodes: { target: unknown }[] }[] }> } }).axe;
    const result = await axe.run();
    return result.violations.map((v) => `${v.id}: ${JSON.stringify(v.nodes.map((n) => n.target))}`);
  });
  expect(violations).toEqual([]);
}

function row(page: Page, title: string) {
  return page.locator('.cal-row', { has: page.getByRole('link', { name: title, exact: true }) });
}

describe('the calendar', () => {
  it('shows its empty state before any note has a date', async () => {
    const { page } = first;
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.getByRole('link', { name: /^Calendar/ }).click();
    await page.getByRole('heading', { name: 'Calendar', level: 1 }).waitFor();
    await page.getByText('No dates yet').waitFor();
    await expectAccessible(page);
    await shot(page, 'calendar-empty');
  });

  it('lists a checklist deadline, moves it to tomorrow and ticks it for every device', async () => {
    const { page } = first;
    const noteId = await createNote(page, 'Trip');
    const text = page.getByRole('textbox', { name: 'Note text' });
    await text.click();
    await page.keyboard.type('[ ] book hotel ');
    await page.keyboard.press('Control+Alt+d');
    const panel = page.getByRole('dialog', { name: 'Date or deadline' });
    await panel.waitFor();
    await expectAccessible(page);
    await shot(page, 'chip-panel');
    await panel.getByLabel('Remind me').selectOption({ label: 'On the day, 9:00' });
    await panel.getByRole('button', { name: 'Done' }).click();
    await expect.poll(() => page.locator('.note-editor .event-chip').innerText()).toBe('Today');

    // The derived events (written shortly after the last change) reach the calendar.
    await page.getByRole('link', { name: /^Calendar/ }).click();
    const hotel = row(page, 'book hotel');
    await hotel.waitFor({ timeout: 10_000 });
    expect(await page.locator('.agenda-day.is-today').innerText()).toContain('book hotel');
    await hotel.getByRole('img', { name: 'Reminder set' }).waitFor();
    await expect.poll(() => page.getByRole('link', { name: /^Calendar/ }).innerText()).toContain('1');
    await expectAccessible(page);
    await shot(page, 'calendar-agenda');

    await hotel.getByRole('button', { name: 'Move to tomorrow' }).click();
    await expect.poll(() => page.locator('.agenda-day.is-today').count()).toBe(0);
    await expect.poll(() => page.locator('.agenda-day', { has: hotel }).getAttribute('class')).not.toContain('is-today');

    await page.getByRole('group', { name: 'View' }).getByRole('button', { name: 'Month' }).click();
    await page.getByRole('grid').first().waitFor();
    await expectAccessible(page);
    await shot(page, 'calendar-month');
    await page.setViewportSize({ width: 600, height: 860 });
    await shot(page, 'calendar-month-600');
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.getByRole('group', { name: 'View' }).getByRole('button', { name: 'Agenda' }).click();

    await page.getByRole('link', { name: 'Home' }).click();
    const comingUp = page.getByRole('region', { name: 'Coming up' });
    await expect.poll(() => comingUp.innerText()).toContain('book hotel');
    expect(await comingUp.innerText()).toContain('Tomorrow');
    await expectAccessible(page);
    await shot(page, 'home-coming-up');

    await page.getByRole('link', { name: /^Calendar/ }).click();
    await hotel.getByRole('link', { name: 'Open note' }).click();
    await page.waitForURL((url) => url.pathname === `/notes/${noteId}`);
    await expect.poll(() => page.locator('.note-editor .event-chip').innerText()).toBe('Tomorrow');

    // Ticked in the calendar, without the editor: the note's item is ticked on another device.
    await page.getByRole('link', { name: /^Calendar/ }).click();
    await row(page, 'book hotel').getByRole('checkbox', { name: 'Done: book hotel' }).check();
    await expect.poll(() => row(page, 'book hotel').getAttribute('class')).toContain('state-done');

    const second = await stack.device();
    try {
      await signIn(second.page, second.origin, email);
      await waitForApp(second.page);
      await second.page.goto(`${second.origin}/notes/${noteId}`);
      await expect
        .poll(() => second.page.locator('.note-editor li[data-checked="true"]').innerText(), { timeout: 30_000 })
        .toContain('book hotel');
      await expect.poll(() => second.page.locator('.note-editor .event-chip').innerText()).toBe('Tomorrow');
    } finally {
      await second.close();
    }
  });
});
