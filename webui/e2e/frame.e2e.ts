// The application frame as a user walks it: new notes by keyboard, the Move dialog, pinning,
// the folded notebook tree, trash and undo, duplicates, templates, theme and language, at the
// widths of a desktop, a narrow window and a phone-sized one.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { signUp } from './app';
import { expectAccessible, shot } from './axe';
import { newEmail } from './service';
import { startStack, type Device, type Stack } from './stack';

let stack: Stack;
let device: Device;

beforeAll(async () => {
  stack = await startStack();
  device = await stack.device();
  await device.page.setViewportSize({ width: 1280, height: 860 });
  await signUp(device.page, device.origin, newEmail('frame'), 'Ada');
});
afterAll(async () => {
  await stack?.stop();
});

const sidebar = (page: Page) => page.getByRole('complementary', { name: 'Navigation' });
const toast = (page: Page) => page.locator('.toast-text');
const noteIdOf = (page: Page) => decodeURIComponent(new URL(page.url()).pathname.split('/').pop()!);

/** The all-notes row whose title is exactly `title` (a row's name also holds its date and snippet). */
const noteRow = (page: Page, title: string) =>
  page
    .getByRole('list', { name: 'Note list' })
    .getByRole('link')
    .filter({ has: page.locator('.note-title', { hasText: new RegExp(`^${title}$`) }) });

async function sidebarCount(page: Page, entry: string): Promise<number> {
  const text = await sidebar(page).getByRole('link', { name: new RegExp(`^${entry}`) }).first().innerText();
  return Number(/(\d+)\s*$/.exec(text)?.[1] ?? NaN);
}

async function noteAction(page: Page, title: string, action: string): Promise<void> {
  await expect.poll(() => page.getByLabel('Title', { exact: true }).inputValue()).toBe(title);
  await page.getByRole('button', { name: 'Note actions' }).click();
  await page.getByRole('menuitem', { name: action }).click();
}

describe('the frame at 1280 px', () => {
  it('creates a note with Mod+N once per key press burst and focuses its title', async () => {
    const { page } = device;
    await expect.poll(() => page.getByRole('heading', { level: 1 }).innerText()).toMatch(/, Ada$/);
    await expectAccessible(page);
    await page.keyboard.press('Control+n');
    await page.keyboard.press('Control+n');
    await page.waitForURL(/\/notes\/[^/]+$/);
    const title = page.getByLabel('Title', { exact: true });
    await expect.poll(() => title.evaluate((el) => el === document.activeElement)).toBe(true);
    await title.fill('Frame note');
    await title.press('Tab');
    await expect.poll(() => sidebarCount(page, 'Notes')).toBe(1);
    // An extra modifier is another shortcut: no note.
    await page.keyboard.press('Control+Shift+n');
    await page.waitForTimeout(900);
    expect(await sidebarCount(page, 'Notes')).toBe(1);
  });

  it('moves the note to a new notebook with the Move dialog', async () => {
    const { page } = device;
    await page.getByRole('link', { name: /^Notes/ }).first().click();
    await page.getByRole('list', { name: 'Note list' }).getByRole('link', { name: /Frame note/ }).click();
    await page.keyboard.press('Control+Shift+M');
    const dialog = page.getByRole('dialog', { name: 'Move note' });
    await dialog.waitFor();
    await expect.poll(() => dialog.getByRole('option', { selected: false }).or(dialog.getByRole('option')).first().innerText()).toContain('current');
    await expectAccessible(page);
    await dialog.getByRole('combobox', { name: 'Find a notebook' }).fill('Travel');
    await dialog.getByRole('option', { name: 'Create “Travel” and move there' }).click();
    await expect.poll(() => toast(page).innerText()).toBe('Moved to “Travel”');
    await expect.poll(() => sidebar(page).getByRole('link', { name: /^Travel/ }).count()).toBe(1);
  });

  it('pins the note, and home shows it', async () => {
    const { page } = device;
    await noteAction(page, 'Frame note', 'Pin to the top');
    await expect.poll(() => toast(page).innerText()).toBe('Pinned to the top');
    await sidebar(page).getByRole('link', { name: 'Home' }).click();
    await expect.poll(() => page.getByRole('list', { name: 'Pinned' }).innerText()).toContain('Frame note');
    await shot(page, 'home-light-1280');
  });

  it('folds a tree of 12 notebooks to 7 with "{n} more" and finds one', async () => {
    const { page } = device;
    await sidebar(page).getByRole('link', { name: /^Notebooks/ }).click();
    for (let i = 1; i <= 10; i++) {
      await page.getByRole('button', { name: 'New notebook' }).click();
      const dialog = page.getByRole('dialog', { name: 'New notebook' });
      await dialog.getByLabel('Name').fill(`Project ${i}`);
      await dialog.getByRole('button', { name: 'Create' }).click();
      await dialog.waitFor({ state: 'detached' });
    }
    await expect.poll(() => sidebarCount(page, 'Notebooks')).toBe(12);
    await expectAccessible(page);
    const tree = sidebar(page).getByRole('list', { name: 'Notebooks' });
    await expect.poll(() => tree.locator(':scope > li').count()).toBe(7);
    // The default notebook and the latest active ones, in name order.
    const shown = (await tree.locator('.tree-label').allInnerTexts()).map((s) => s.trim());
    expect(shown).toContain('Inbox');
    expect(shown).toContain('Project 10');
    expect([...shown].sort((a, b) => a.localeCompare(b, 'en', { numeric: true }))).toEqual(shown);
    await sidebar(page).getByRole('button', { name: '5 more' }).click();
    await expect.poll(() => tree.locator(':scope > li').count()).toBe(12);
    await sidebar(page).getByLabel('Find a notebook').fill('trav');
    await expect.poll(() => tree.locator('.tree-label').allInnerTexts()).toEqual(['Travel']);
    await sidebar(page).getByLabel('Find a notebook').press('Escape');
    await sidebar(page).getByRole('button', { name: 'Show fewer' }).click();
    await expect.poll(() => tree.locator(':scope > li').count()).toBe(7);
  });

  it('trashes the note and brings it back with Undo, duplicates it', async () => {
    const { page } = device;
    await page.getByRole('list', { name: 'Notebooks' }).getByRole('link', { name: /^Travel/ }).first().click();
    await page.getByRole('list', { name: 'Travel' }).getByRole('link', { name: /Frame note/ }).click();
    await noteAction(page, 'Frame note', 'Move to trash');
    await expect.poll(() => toast(page).innerText()).toBe('Note moved to trash');
    await expect.poll(() => sidebarCount(page, 'Trash')).toBe(1);
    await page.getByRole('button', { name: 'Undo' }).click();
    await expect.poll(() => sidebarCount(page, 'Trash')).toBe(0);

    const original = noteIdOf(page);
    await noteAction(page, 'Frame note', 'Duplicate');
    await expect.poll(() => toast(page).innerText()).toBe('Copy created');
    await expect.poll(() => noteIdOf(page)).not.toBe(original);
    await expect.poll(() => sidebarCount(page, 'Notes')).toBe(2);
    await expectAccessible(page);
    await shot(page, 'note-light-1280');
  });

  it("opens a note's actions from its row, by the context menu and by the keyboard", async () => {
    const { page } = device;
    await sidebar(page).getByRole('link', { name: /^Notes/ }).click();
    const menu = page.getByRole('menu', { name: 'Note actions' });
    await page.getByRole('list', { name: 'Note list' }).getByRole('link', { name: /Frame note \(copy\)/ }).click({ button: 'right' });
    await menu.waitFor();
    await expectAccessible(page);
    await shot(page, 'row-menu-light-1280');
    await menu.getByRole('menuitem', { name: 'Move to trash' }).click();
    await expect.poll(() => toast(page).innerText()).toBe('Note moved to trash');
    await expect.poll(() => sidebarCount(page, 'Trash')).toBe(1);
    await page.locator('.toast').getByRole('button', { name: 'Undo' }).click();
    await expect.poll(() => sidebarCount(page, 'Trash')).toBe(0);

    const button = page.getByRole('button', { name: 'Actions for “Frame note (copy)”' });
    await button.focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => menu.getByRole('menuitem').first().evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.press('Escape');
    await expect.poll(() => menu.count()).toBe(0);
    await expect.poll(() => button.evaluate((el) => el === document.activeElement)).toBe(true);
  });

  it('chooses several notes with Ctrl+click and Shift+click, moves them together and trashes them with Delete', async () => {
    const { page } = device;
    const list = page.getByRole('list', { name: 'Note list' });
    const panel = page.getByRole('region', { name: /notes selected$/ });
    await noteRow(page, 'Frame note').click();
    await noteRow(page, 'Frame note \\(copy\\)').click({ modifiers: ['Control'] });
    await expect.poll(() => panel.getByRole('heading').innerText()).toBe('2 notes selected');
    expect(await list.locator('li.chosen').count()).toBe(2);
    await expectAccessible(page);
    await shot(page, 'selection-light-1280');

    // Export offers the formats of chosen notes: no whole account.
    await panel.getByRole('button', { name: 'Export…' }).click();
    const exporting = page.getByRole('dialog', { name: 'Export 2 notes' });
    await exporting.waitFor();
    expect(await exporting.getByRole('radio', { name: 'The whole account (.zip)' }).count()).toBe(0);
    expect(await exporting.getByRole('radio', { name: 'Markdown (.zip)' }).count()).toBe(1);
    await page.keyboard.press('Escape');
    await exporting.waitFor({ state: 'detached' });

    await noteRow(page, 'Frame note \\(copy\\)').focus();
    await page.keyboard.press('Control+Shift+M');
    const dialog = page.getByRole('dialog', { name: 'Move 2 notes' });
    await dialog.waitFor();
    await dialog.getByRole('option', { name: /^Inbox/ }).click();
    await expect.poll(() => toast(page).innerText()).toBe('Moved to “Inbox”');
    await panel.getByRole('button', { name: 'Clear selection' }).click();
    await expect.poll(() => panel.count()).toBe(0);

    // A range from the open note, then Delete takes both to the trash, and Undo brings them back.
    await noteRow(page, 'Frame note').click();
    await noteRow(page, 'Frame note \\(copy\\)').click({ modifiers: ['Shift'] });
    await expect.poll(() => panel.getByRole('heading').innerText()).toBe('2 notes selected');
    await page.keyboard.press('Delete');
    await expect.poll(() => toast(page).innerText()).toBe('2 notes moved to trash');
    await expect.poll(() => sidebarCount(page, 'Trash')).toBe(2);
    await page.locator('.toast').getByRole('button', { name: 'Undo' }).click();
    await expect.poll(() => sidebarCount(page, 'Trash')).toBe(0);
    await expect.poll(() => panel.count()).toBe(0);
  });

  it('saves the note as a template and starts a note from it', async () => {
    const { page } = device;
    await sidebar(page).getByRole('link', { name: /^Notes/ }).click();
    await noteRow(page, 'Frame note').click();
    await noteAction(page, 'Frame note', 'Save as template');
    await expect.poll(() => toast(page).innerText()).toBe('Saved as a template');
    await sidebar(page).getByRole('link', { name: 'Templates' }).click();
    await expectAccessible(page);
    await page.getByRole('button', { name: 'Use “Frame note”' }).click();
    await page.waitForURL(/\/notes\/[^/]+$/);
    await expect.poll(() => sidebarCount(page, 'Notes')).toBe(3);
    const title = page.getByLabel('Title', { exact: true });
    await expect.poll(() => title.evaluate((el) => el === document.activeElement)).toBe(true);
  });

  it('shows the keyboard help and note info', async () => {
    const { page } = device;
    await page.keyboard.press('Control+/');
    const help = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await help.waitFor();
    expect(await help.innerText()).toContain('Ctrl+Shift+M');
    await expectAccessible(page);
    await page.keyboard.press('Escape');
    await help.waitFor({ state: 'detached' });
  });

  it('changes the theme and the language, and the interface follows at once', async () => {
    const { page } = device;
    await page.getByRole('button', { name: /Ada/ }).click();
    await page.getByRole('menuitem', { name: 'Settings' }).click();
    await page.waitForURL(/\/settings\/general$/);
    await page.getByLabel('Theme').selectOption('dark');
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
    await expectAccessible(page);
    await shot(page, 'settings-dark-1280');
    await page.getByLabel('Language').selectOption('ru');
    await expect.poll(() => page.getByRole('heading', { level: 1 }).innerText()).toBe('Настройки');
    await page.getByLabel('Язык').selectOption('en');
    await expect.poll(() => page.getByRole('heading', { level: 1 }).innerText()).toBe('Settings');
    // A copy on this device sets it before the first paint of the next start.
    expect(await page.evaluate(() => localStorage.getItem('notes:theme'))).toBe('dark');
    await page.getByLabel('Theme').selectOption('light');
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe('light');
  });
});

describe('narrower windows', () => {
  it('at 900 px the sidebar opens over the page and closes on Escape and on navigation', async () => {
    const { page } = device;
    await page.setViewportSize({ width: 900, height: 800 });
    await page.getByRole('button', { name: 'Open the navigation' }).click();
    await sidebar(page).waitFor();
    await expectAccessible(page);
    await page.keyboard.press('Escape');
    await sidebar(page).waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Open the navigation' }).click();
    await sidebar(page).getByRole('link', { name: /^Notes/ }).click();
    await sidebar(page).waitFor({ state: 'detached' });
    // List and note side by side.
    await noteRow(page, 'Frame note').click();
    await page.getByLabel('Title', { exact: true }).waitFor();
    expect(await page.getByRole('list', { name: 'Note list' }).isVisible()).toBe(true);
    await shot(page, 'note-light-900');
  });

  it('at 600 px a bottom bar leads everywhere and "More" is a bottom sheet', async () => {
    const { page } = device;
    await page.setViewportSize({ width: 600, height: 860 });
    const bar = page.getByRole('navigation', { name: 'Main sections' });
    await bar.waitFor();
    const more = async (place: string) => {
      await bar.getByRole('button', { name: 'More' }).click();
      await page.getByRole('dialog', { name: 'More' }).getByRole('link', { name: place }).click();
    };
    await more('Home');
    await expectAccessible(page);
    await shot(page, 'home-light-600');
    await more('Calendar');
    await page.waitForURL(/\/calendar$/);
    await shot(page, 'calendar-light-600');
    await bar.getByRole('link', { name: 'Notes' }).click();
    await noteRow(page, 'Frame note').click();
    await page.getByLabel('Title', { exact: true }).waitFor();
    // One pane at a time: the note without the list.
    expect(await page.getByRole('list', { name: 'Note list' }).isVisible()).toBe(false);
    await expectAccessible(page);
    await shot(page, 'note-light-600');
    await more('Settings');
    await page.getByLabel('Theme').selectOption('dark');
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
    await expectAccessible(page);
    await shot(page, 'settings-dark-600');
    await more('Home');
    await shot(page, 'home-dark-600');
    await more('Calendar');
    await shot(page, 'calendar-dark-600');
    await bar.getByRole('link', { name: 'Notes' }).click();
    await noteRow(page, 'Frame note').click();
    await page.getByLabel('Title', { exact: true }).waitFor();
    await shot(page, 'note-dark-600');
    await page.setViewportSize({ width: 1280, height: 860 });
    await shot(page, 'note-dark-1280');
    await sidebar(page).getByRole('link', { name: 'Home' }).click();
    await shot(page, 'home-dark-1280');
    await sidebar(page).getByRole('link', { name: /^Calendar/ }).click();
    await shot(page, 'calendar-dark-1280');
  });
});
