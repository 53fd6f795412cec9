// The note editor in Chromium against the development host and the reference service: a note
// written with the main kinds of blocks survives a reload; two devices edit one note at once,
// one of them offline for a while; Word-like HTML pastes as a nested list; the size guard
// stops typing at the limit.
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { DocJson } from '@fernquill/document';
import { prosemirrorToYXmlFragment } from '@tiptap/y-tiptap';
import * as Y from 'yjs';
import { documentSchema, DOCUMENT_FRAGMENT } from '../src/editor/schema';
import { createNote, editorOf, expectAccessible, shot, signIn, signUp, waitForApp } from './app';
import { accountOf as accountIn, newEmail, serviceRow, uploadAs as uploadTo } from './service';
import { startStack, type Device, type Stack } from './stack';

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

const uploadAs = (ops: unknown[]) => uploadTo(stack.notes, email, ops);
const accountOf = (address: string) => accountIn(stack.serviceData, address);

describe('the note editor', () => {
  it('keeps a heading, a checklist, a table and a code block over a reload', async () => {
    const { page } = first;
    await page.setViewportSize({ width: 1280, height: 860 });
    await createNote(page, 'Trip plan');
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
    expect(await page.locator('.note-editor li[data-checked="true"] > div').innerText()).toBe('passport');
    expect(await page.locator('.note-editor table th').count()).toBe(3);
    expect(await page.locator('.note-editor th').first().innerText()).toBe('Day');
    expect(await page.locator('.note-editor pre').innerText()).toBe('const bags = 2;');
    await shot(page, 'note-1280');
    await page.setViewportSize({ width: 600, height: 860 });
    await shot(page, 'note-600');
    await page.setViewportSize({ width: 1280, height: 860 });
  });
});

describe('the note view', () => {
  it('is read-only in the trash with its banner, restores with a toast, and speaks Russian', async () => {
    const { page } = first;
    await page.setViewportSize({ width: 1280, height: 860 });
    const noteId = await createNote(page, 'Old receipts');
    await editorOf(page).click();
    await page.keyboard.type('Keep until April.');
    await expect.poll(() => serviceRow(stack.serviceData, 'notes', noteId)?.plain_text, { timeout: 30_000 }).toBe('Keep until April.');
    await uploadAs([{ op: 'PATCH', type: 'notes', id: noteId, data: { trashed_at: new Date().toISOString() } }]);
    const banner = page.getByRole('region', { name: 'This note is in the trash.' });
    await banner.waitFor({ timeout: 30_000 });
    expect(await banner.innerText()).toContain('It is read-only. Restore it to edit.');
    expect(await editorOf(page).getAttribute('contenteditable')).toBe('false');
    expect(await page.getByRole('toolbar').count()).toBe(0);
    await shot(page, 'trash-banner');
    await expectAccessible(page);

    await banner.getByRole('button', { name: 'Restore' }).click();
    await page.getByRole('alert').filter({ hasText: 'Note restored' }).waitFor();
    await expect.poll(() => editorOf(page).getAttribute('contenteditable'), { timeout: 30_000 }).toBe('true');
    await shot(page, 'toast');

    await page.getByRole('button', { name: 'Insert block' }).click();
    await page.getByRole('listbox', { name: 'Blocks' }).waitFor();
    await shot(page, 'insert-menu');
    await expectAccessible(page);
    await page.keyboard.type('zzzz');
    await page.getByText('Nothing found — keep typing').waitFor();
    await page.keyboard.press('Escape');

    await page.evaluate(() => localStorage.setItem('notes:language', 'ru'));
    await page.reload();
    const text = page.getByRole('textbox', { name: 'Текст заметки' });
    await text.waitFor({ timeout: 30_000 });
    await text.click();
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Enter');
    await page.keyboard.type('/спис');
    await expect.poll(() => page.getByRole('listbox').getByRole('option').allInnerTexts()).toEqual([
      expect.stringContaining('Маркированный список'),
      expect.stringContaining('Нумерованный список'),
    ]);
    await shot(page, 'insert-menu-ru');
    await page.keyboard.press('Escape');
    await page.setViewportSize({ width: 600, height: 860 });
    await shot(page, 'note-600-ru');
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.evaluate(() => localStorage.setItem('notes:language', 'en'));
    await page.reload();
    await waitForApp(page);
  });
});

describe('the note editor with others', () => {
  it('merges what two devices type at once, one of them offline for a while', async () => {
    const { page } = first;
    const noteId = await createNote(page, 'Shared plan');
    await editorOf(page).click();
    await page.keyboard.type('Alpha line');
    await expect.poll(() => serviceRow(stack.serviceData, 'notes', noteId)?.plain_text, { timeout: 30_000 }).toBe('Alpha line');

    const second = await stack.device();
    try {
      await signIn(second.page, second.origin, email);
      await waitForApp(second.page);
      await second.page.goto(`${second.origin}/notes/${noteId}`);
      const other = editorOf(second.page);
      await expect.poll(() => other.innerText().catch(() => ''), { timeout: 30_000 }).toContain('Alpha line');

      // The second device loses its sync host (stream and uploads) and starts again offline.
      await second.context.route(`${stack.sync}/**`, (route) => route.abort());
      await second.context.route('**/api/sync/upload', (route) => route.abort());
      await second.page.reload();
      await other.waitFor({ timeout: 30_000 });
      await expect.poll(() => other.innerText()).toContain('Alpha line');

      await other.click();
      await second.page.keyboard.press('Control+End');
      await second.page.keyboard.press('Enter');
      await second.page.keyboard.type('Written offline on B');
      await editorOf(page).click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type(' and more from A');
      await page.keyboard.press('Enter');
      await page.keyboard.type('Second line from A');
      await new Promise((r) => setTimeout(r, 3_000));
      expect(await other.innerText()).not.toContain('from A');

      await second.context.unroute(`${stack.sync}/**`);
      await second.context.unroute('**/api/sync/upload');
      for (const text of ['Alpha line and more from A', 'Second line from A', 'Written offline on B']) {
        await expect.poll(() => editorOf(page).innerText(), { timeout: 60_000 }).toContain(text);
        await expect.poll(() => other.innerText(), { timeout: 60_000 }).toContain(text);
      }
      expect(await other.innerText()).toBe(await editorOf(page).innerText());
    } finally {
      await second.close();
    }
  });

  it('pastes Word lists as nested lists', async () => {
    const { page } = first;
    await createNote(page, 'From Word');
    const text = editorOf(page);
    await text.click();
    const html = readFileSync(new URL('../src/editor/paste/fixtures/word-nested.html', import.meta.url), 'utf8');
    await text.evaluate((element, pasted) => {
      const data = new DataTransfer();
      data.setData('text/html', pasted);
      data.setData('text/plain', 'Fruit Apples Pears Bread');
      element.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, html);
    await expect.poll(() => page.locator('.note-editor ul > li ul > li').allInnerTexts()).toEqual(['Apples', 'Pears']);
    expect(await page.locator('.note-editor ol > li ol > li').allInnerTexts()).toEqual(['Rinse']);
    expect(await page.locator('.note-editor ol > li ul > li').allInnerTexts()).toEqual(['Dry']);
    expect(await text.innerText()).not.toMatch(/·|mso|supportLists/);
  });

  it('stops typing at the text limit with its message, and shows the size', { timeout: 300_000 }, async () => {
    const { page } = first;
    const { userId, notebookId } = accountOf(email);
    // 5 MiB less 60 bytes of document JSON, in paragraphs of words as people write them.
    const target = 5 * 1024 * 1024 - 60;
    const paragraphs = 4_000;
    const shell = (texts: string[]): DocJson => ({ type: 'doc', content: texts.map((t) => ({ type: 'paragraph', content: [{ type: 'text', text: t }] })) });
    const overhead = Buffer.byteLength(JSON.stringify(shell(Array.from({ length: paragraphs }, () => ''))));
    const each = Math.floor((target - overhead) / paragraphs);
    const words = (n: number) => 'notes and plans for the week ahead '.repeat(Math.ceil(n / 35) + 1).slice(0, n);
    const texts = Array.from({ length: paragraphs }, (_, i) => words(i === 0 ? target - overhead - each * (paragraphs - 1) : each));
    const json = shell(texts);
    expect(Buffer.byteLength(JSON.stringify(json))).toBe(target);
    const doc = new Y.Doc();
    prosemirrorToYXmlFragment(documentSchema.nodeFromJSON(json), doc.getXmlFragment(DOCUMENT_FRAGMENT));
    const noteId = crypto.randomUUID();
    const at = new Date().toISOString();
    await uploadAs([
      {
        op: 'PUT', type: 'notes', id: noteId,
        data: { owner_id: userId, notebook_id: notebookId, title: 'Full note', snippet: 'x', plain_text: 'x', content_bytes: target, word_count: 1, char_count: 1, created_by: userId, updated_by: userId, created_at: at, updated_at: at },
      },
      {
        op: 'PUT', type: 'note_updates', id: crypto.randomUUID(),
        data: { note_id: noteId, owner_id: userId, update_b64: Buffer.from(Y.encodeStateAsUpdate(doc)).toString('base64'), created_by: userId, created_at: at },
      },
    ]);
    const began = Date.now();
    await page.goto(`${first.origin}/notes/${noteId}`);
    await page.getByLabel('Title', { exact: true }).waitFor({ timeout: 120_000 });
    console.log('full note row after', Date.now() - began, 'ms');
    const text = editorOf(page);
    await text.waitFor({ timeout: 120_000 });
    console.log('full note open after', Date.now() - began, 'ms');
    await expect.poll(() => page.getByRole('status').filter({ hasText: 'The note\'s text' }).innerText(), { timeout: 30_000 }).toContain(
      "The note's text is at its limit",
    );
    // Typing at the very start, where the page is.
    await page.locator('.note-editor p').first().click({ position: { x: 2, y: 2 } });
    await page.keyboard.press('Control+Home');
    for (let i = 0; i < 80; i++) await page.keyboard.press('z');
    await expect
      .poll(() => page.getByRole('alert').allInnerTexts(), { timeout: 60_000 })
      .toContainEqual(expect.stringContaining("A note's text is limited to 5 MB: new text will not be added."));
    const typed = await page.locator('.note-editor p').first().evaluate((p) => /^z*/.exec(p.textContent ?? '')![0].length);
    expect(typed).toBeGreaterThan(0);
    // Exactly up to the limit: the content may reach it, not pass it.
    expect(typed).toBeLessThanOrEqual(60);
    await shot(page, 'size-limit');
  });
});
