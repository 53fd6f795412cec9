// Two and three accounts on their own hosts: a notebook shared by invitation and worked on by
// both, one of them offline for a while; a role turned down to reading, a forced write refused;
// removal; and a note reached by its link, with access asked for and granted.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { editorOf, signUp } from './app';
import { expectAccessible, shot, shotsInEveryLook } from './axe';
import { accountOf, newEmail, serviceRow, uploadAs } from './service';
import { startStack, type Device, type Stack } from './stack';

const LONG = 60_000;
let stack: Stack;
let a: Device;
let b: Device;
let c: Device;
const emails = { a: newEmail('owner'), b: newEmail('editor'), c: newEmail('reader') };

beforeAll(async () => {
  stack = await startStack();
  [a, b, c] = [await stack.device(), await stack.device(), await stack.device()];
  await signUp(a.page, a.origin, emails.a, 'Ann');
  await signUp(b.page, b.origin, emails.b, 'Ben');
  await signUp(c.page, c.origin, emails.c, 'Cat');
}, 120_000);
afterAll(async () => {
  await stack?.stop();
});

/** The path of the last mail of a kind to an address, as the outbox holds it. */
function mailPath(to: string, kind: string): string {
  const mails = readFileSync(path.join(stack.serviceData, 'outbox.jsonl'), 'utf8')
    .split('\n')
    .filter((l) => l.trim() !== '')
    .map((l) => JSON.parse(l) as { to: string; kind: string; link?: string });
  const mail = mails.filter((m) => m.to === to && m.kind === kind).at(-1);
  if (!mail?.link) throw new Error(`no ${kind} mail to ${to}`);
  return new URL(mail.link).pathname;
}

/** A notebook of A's with one note in it, made as another device of A's would. */
async function notebookWithNote(name: string, title: string): Promise<{ notebook: string; note: string }> {
  const { userId } = accountOf(stack.serviceData, emails.a);
  const notebook = crypto.randomUUID();
  const note = crypto.randomUUID();
  const at = new Date().toISOString();
  await uploadAs(stack.notes, emails.a, [
    { op: 'PUT', type: 'notebooks', id: notebook, data: { owner_id: userId, name, is_default: 0, created_by: userId, created_at: at, updated_at: at } },
    {
      op: 'PUT', type: 'notes', id: note,
      data: { owner_id: userId, notebook_id: notebook, title, snippet: '', plain_text: '', source: 'app', is_template: 0, created_by: userId, updated_by: userId, created_at: at, updated_at: at },
    },
  ]);
  return { notebook, note };
}

const editable = (page: Page) => editorOf(page).getAttribute('contenteditable').catch(() => null);

async function typeAtEnd(page: Page, text: string): Promise<void> {
  await expect.poll(() => editable(page), { timeout: LONG }).toBe('true');
  await editorOf(page).click();
  await page.keyboard.press('Control+End');
  await page.keyboard.press('Enter');
  await page.keyboard.type(text);
  await expect.poll(() => editorOf(page).innerText(), { timeout: LONG }).toContain(text);
}

describe('sharing between accounts', () => {
  it('shares a notebook to edit together, then to read only, then not at all', { timeout: 300_000 }, async () => {
    const { notebook, note } = await notebookWithNote('Trip', 'Packing list');

    // A invites B from the notebook's share dialog.
    await a.page.goto(`${a.origin}/notebooks?share=${notebook}`);
    const dialog = a.page.getByRole('dialog', { name: 'Share the notebook' });
    await dialog.waitFor({ timeout: LONG });
    await dialog.getByLabel('Email').fill('not an address');
    await dialog.getByRole('button', { name: 'Invite' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'Check the email address' }).waitFor();
    expect(await dialog.getByLabel('Email').inputValue()).toBe('not an address');
    await dialog.getByLabel('Email').fill(emails.a);
    await dialog.getByRole('button', { name: 'Invite' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'You cannot invite yourself' }).waitFor();
    await dialog.getByLabel('Email').fill(` ${emails.b.toUpperCase()}`);
    await dialog.getByLabel('Access', { exact: true }).selectOption('edit');
    await dialog.getByRole('button', { name: 'Invite' }).click();
    await a.page.getByText(`Invitation sent: ${emails.b}`).waitFor();
    await dialog.getByText('Invitation sent', { exact: true }).waitFor();
    await shotsInEveryLook(a.page, 'share-dialog');
    await expectAccessible(a.page);
    await dialog.getByRole('button', { name: 'Close' }).click();

    // The mail's link, opened by C, is for another account; opened by B, it accepts.
    const invite = mailPath(emails.b, 'share_invite');
    await c.page.goto(`${c.origin}${invite}`);
    await c.page.getByText('The invitation was sent to another email').waitFor({ timeout: LONG });
    await expectAccessible(c.page);
    await b.page.goto(`${b.origin}${invite}`);
    await b.page.getByRole('main').getByRole('link', { name: 'Trip', exact: true }).waitFor({ timeout: LONG });
    await shotsInEveryLook(b.page, 'shared-with-me');
    await expectAccessible(b.page);

    // Both type; B is cut off from the service for part of it.
    await a.page.goto(`${a.origin}/notes/${note}`);
    await b.page.goto(`${b.origin}/notes/${note}`);
    await typeAtEnd(a.page, 'Passport from A');
    await expect.poll(() => editorOf(b.page).innerText().catch(() => ''), { timeout: LONG }).toContain('Passport from A');
    await typeAtEnd(b.page, 'Tickets from B');
    await b.context.route(`${stack.sync}/**`, (route) => route.abort());
    await b.context.route('**/api/sync/upload', (route) => route.abort());
    await typeAtEnd(b.page, 'Charger written offline by B');
    await typeAtEnd(a.page, 'Maps from A meanwhile');
    await new Promise((r) => setTimeout(r, 3_000));
    await b.context.unroute(`${stack.sync}/**`);
    await b.context.unroute('**/api/sync/upload');
    for (const text of ['Passport from A', 'Tickets from B', 'Charger written offline by B', 'Maps from A meanwhile']) {
      await expect.poll(() => editorOf(a.page).innerText(), { timeout: LONG }).toContain(text);
      await expect.poll(() => editorOf(b.page).innerText(), { timeout: LONG }).toContain(text);
    }
    expect(await editorOf(b.page).innerText()).toBe(await editorOf(a.page).innerText());

    // A turns B down to reading: B's editor and title become read-only.
    await a.page.goto(`${a.origin}/notebooks?share=${notebook}`);
    await dialog.getByLabel(`Access for ${emails.b}`).selectOption('view');
    await a.page.getByText(`Access changed: ${emails.b}`).waitFor();
    await expect.poll(() => editable(b.page), { timeout: LONG }).toBe('false');
    await b.page.getByText('Shared with you to read').waitFor();
    await shot(b.page, 'read-only');

    // A write B forces past the read-only field is refused by the service and reported.
    const title = b.page.getByLabel('Title');
    await title.evaluate((el: HTMLInputElement) => (el.readOnly = false));
    await title.fill('Taken over by B');
    await title.press('Enter');
    await b.page.locator('.sync-indicator').click();
    await b.page.getByText('The server refused 1 change').waitFor({ timeout: LONG });
    await expect.poll(() => title.inputValue(), { timeout: LONG }).toBe('Packing list');
    expect(serviceRow(stack.serviceData, 'notes', note)?.title).toBe('Packing list');
    await b.page.keyboard.press('Escape');

    // A removes B: the notebook leaves B's replica.
    await dialog.getByRole('button', { name: `Remove ${emails.b}` }).click();
    await a.page.getByText(`Access removed: ${emails.b}`).waitFor();
    await b.page.goto(`${b.origin}/shared`);
    await b.page.getByText('Nothing shared with you yet').waitFor({ timeout: LONG });
    await b.page.goto(`${b.origin}/notebooks`);
    await b.page.getByRole('heading', { name: 'Notebooks' }).waitFor();
    expect(await b.page.getByRole('link', { name: /^Trip/ }).count()).toBe(0);
  });

  it('opens a note by its link, asks for editing and gets it', { timeout: 300_000 }, async () => {
    const { notebook, note } = await notebookWithNote('Recipes', 'Soup');
    await a.page.goto(`${a.origin}/notes/${note}`);
    await typeAtEnd(a.page, 'Carrots and onions');
    await expect.poll(() => serviceRow(stack.serviceData, 'notes', note)?.plain_text, { timeout: LONG }).toContain('Carrots and onions');

    await a.page.goto(`${a.origin}/notes/${note}?share=1`);
    const dialog = a.page.getByRole('dialog', { name: 'Share the note' });
    await dialog.getByLabel('Who can open the link').selectOption('view');
    const url = dialog.getByRole('textbox', { name: 'Link to the note' });
    await url.waitFor({ timeout: LONG });
    const linkPath = new URL(await url.inputValue()).pathname;
    expect(linkPath).toMatch(/^\/p\/[A-Za-z0-9_-]+$/);
    await shot(a.page, 'share-link');
    await expectAccessible(a.page);
    await dialog.getByRole('button', { name: 'Close' }).click();
    expect(new URL(a.page.url()).search).toBe('');

    // C opens the link, lands on the join page and reads the note once it has arrived.
    await c.page.goto(`${c.origin}${linkPath}`);
    await c.page.waitForURL((u) => u.pathname === `/notes/${note}`, { timeout: LONG });
    await expect.poll(() => editorOf(c.page).innerText().catch(() => ''), { timeout: LONG }).toContain('Carrots and onions');
    expect(await editable(c.page)).toBe('false');

    await c.page.getByRole('button', { name: 'Ask to edit' }).click();
    await c.page.getByLabel('Message to the owner (optional)').fill('I would add the spices');
    await expectAccessible(c.page);
    await c.page.getByRole('button', { name: 'Send request' }).click();
    await c.page.getByText('Request sent.').waitFor();
    await shot(c.page, 'access-requested');

    await a.page.goto(`${a.origin}${mailPath(emails.a, 'access_request')}`);
    await a.page.getByText('I would add the spices').waitFor({ timeout: LONG });
    await a.page.getByLabel('Access', { exact: true }).selectOption('edit');
    await shot(a.page, 'access-request');
    await expectAccessible(a.page);
    await a.page.getByRole('button', { name: 'Allow' }).click();
    await a.page.getByText('Access was allowed').waitFor();

    await expect.poll(() => editable(c.page), { timeout: LONG }).toBe('true');
    await typeAtEnd(c.page, 'Pepper from C');
    await a.page.goto(`${a.origin}/notes/${note}`);
    await expect.poll(() => editorOf(a.page).innerText().catch(() => ''), { timeout: LONG }).toContain('Pepper from C');

    // B, who has no access at all, asks from the note's address; a second request is not offered.
    await b.page.goto(`${b.origin}/notes/${note}`);
    await b.page.getByRole('button', { name: 'Ask for access' }).click({ timeout: LONG });
    await b.page.getByRole('button', { name: 'Send request' }).click();
    await b.page.getByText('Request sent.').waitFor();
    await b.page.reload();
    await b.page.getByText('The request was already sent.').waitFor({ timeout: LONG });
    expect(await b.page.getByRole('button', { name: 'Ask for access' }).count()).toBe(0);
    expect(await b.page.getByText('Soup').count()).toBe(0);

    // A shares the whole notebook with C from its page; C leaves it while viewing it.
    await a.page.goto(`${a.origin}/notebooks/${notebook}`);
    await a.page.getByRole('button', { name: /^Actions for .Recipes.$/ }).click({ timeout: LONG });
    await a.page.getByRole('menuitem', { name: 'Share…' }).click();
    const notebookDialog = a.page.getByRole('dialog', { name: 'Share the notebook' });
    await notebookDialog.getByLabel('Email').fill(emails.c);
    await notebookDialog.getByRole('button', { name: 'Invite' }).click();
    await a.page.getByText(`Invitation sent: ${emails.c}`).waitFor();
    await c.page.goto(`${c.origin}${mailPath(emails.c, 'share_invite')}`);
    await c.page.getByRole('main').getByRole('link', { name: 'Recipes', exact: true }).click({ timeout: LONG });
    await c.page.getByRole('button', { name: /^Actions for .Recipes.$/ }).click({ timeout: LONG });
    await c.page.getByRole('menuitem', { name: 'Leave the notebook' }).click();
    await c.page.waitForURL((u) => u.pathname === '/notebooks', { timeout: LONG });
    await c.page.getByText('You left the notebook').waitFor();
    expect(await c.page.getByRole('main').getByRole('link', { name: 'Recipes', exact: true }).count()).toBe(0);

    // The invitation outcome in Russian.
    await b.page.evaluate(() => localStorage.setItem('notes:language', 'ru'));
    await b.page.goto(`${b.origin}/shared?invite=expired`);
    await b.page.getByText('Приглашение не сработало').waitFor({ timeout: LONG });
    await shot(b.page, 'invite-failed-ru');
    await expectAccessible(b.page);
    await b.page.evaluate(() => localStorage.setItem('notes:language', 'en'));
  });
});
