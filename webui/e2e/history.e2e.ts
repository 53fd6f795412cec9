// Version history in Chromium against the development host and the reference service (which
// here takes a snapshot at every change of the text): a note edited in three sessions shows its
// versions with the marked changes and counts, downloads one as Markdown, and brings back the
// oldest one with the restore's undo, but not while the note is in the trash; a note without
// versions and a failed list say so; a long note's versions are compared in the worker.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import Database from 'better-sqlite3';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { DocJson } from '@fernquill/document';
import { prosemirrorToYXmlFragment } from '@tiptap/y-tiptap';
import * as Y from 'yjs';
import { documentSchema, DOCUMENT_FRAGMENT } from '../src/editor/schema';
import { createNote, editorOf, expectAccessible, shot, signUp } from './app';
import { accountOf, newEmail, uploadAs } from './service';
import { startStack, type Device, type Stack } from './stack';

let stack: Stack;
let device: Device;
const email = newEmail('history');

beforeAll(async () => {
  stack = await startStack({ serviceEnv: { SERVICE_SNAPSHOT_SECONDS: '0' } });
  device = await stack.device();
  await signUp(device.page, device.origin, email, 'Ada');
});
afterAll(async () => {
  await stack?.stop();
});

/** The plain text of each of the note's versions at the service, oldest first. */
function versionTexts(noteId: string): string[] {
  const db = new Database(path.join(stack.serviceData, 'service.db'), { readonly: true, fileMustExist: true });
  try {
    const rows = db.prepare('SELECT content_json FROM note_versions WHERE note_id = ? ORDER BY upto').all(noteId) as { content_json: string }[];
    const text = (node: DocJson): string => node.text ?? (node.content ?? []).map(text).join(node.type === 'doc' ? '\n' : '');
    return rows.map((r) => text(JSON.parse(r.content_json) as DocJson));
  } finally {
    db.close();
  }
}

async function untilLatestVersion(noteId: string, text: string): Promise<void> {
  await expect.poll(() => versionTexts(noteId).at(-1), { timeout: 30_000 }).toBe(text);
}

const versionButtons = (page: Page) => page.getByRole('navigation', { name: 'Versions' }).getByRole('button');

describe('version history', () => {
  it('shows three sessions of editing, downloads a version and restores the oldest', async () => {
    const { page } = device;
    await page.setViewportSize({ width: 1280, height: 860 });
    const noteId = await createNote(page, 'Trip plan');
    const text = editorOf(page);
    await text.click();
    // Each session is one change of the document, so each makes one snapshot.
    await page.keyboard.insertText('Pack the bags');
    await untilLatestVersion(noteId, 'Pack the bags');

    await page.keyboard.press('Enter');
    await untilLatestVersion(noteId, 'Pack the bags\n');
    await page.keyboard.insertText('Book the ');
    await untilLatestVersion(noteId, 'Pack the bags\nBook the ');
    await page.keyboard.press('Control+b');
    await page.keyboard.insertText('train');
    await untilLatestVersion(noteId, 'Pack the bags\nBook the train');

    await page.keyboard.press('Control+Home');
    await page.keyboard.press('End');
    await page.keyboard.insertText(' and the maps');
    await untilLatestVersion(noteId, 'Pack the bags and the maps\nBook the train');
    const count = versionTexts(noteId).length;

    await page.getByRole('link', { name: 'Version history' }).click();
    await page.waitForURL(`**/history/${noteId}`);
    await expect.poll(() => versionButtons(page).count(), { timeout: 30_000 }).toBe(count);
    const latest = versionButtons(page).first();
    expect(await latest.getAttribute('aria-current')).toBe('true');
    expect(await latest.innerText()).toContain('latest snapshot · Ada');
    const view = page.locator('.version-view');
    await expect.poll(() => view.locator('.compare-summary').innerText().catch(() => '')).toMatch(
      /^Compared with the version from .+ · 1 changed$/,
    );
    expect(await view.locator('ins.nt-diff-ins').allInnerTexts()).toEqual([' and the maps']);
    expect(await view.locator('[data-diff="changed"]').getAttribute('data-by')).toBe('Ada');
    await shot(page, 'history-latest');
    await expectAccessible(page);

    // The second session: a word in bold, and before it a new line of text.
    await versionButtons(page).nth(1).click();
    await expect.poll(() => view.locator('.compare-summary').innerText().catch(() => '')).toMatch(/ · 1 changed$/);
    expect(await view.locator('ins strong').innerText()).toBe('train');
    await versionButtons(page).nth(2).click();
    await expect.poll(() => view.locator('.compare-summary').innerText().catch(() => '')).toMatch(/ · 1 added$/);
    expect(await view.locator('[data-diff="added"] ins').innerText()).toContain('Book the');
    await shot(page, 'history-added');

    await page.getByRole('switch', { name: 'Show changes' }).uncheck();
    expect(await view.locator('ins, del').count()).toBe(0);
    expect(await view.getByRole('heading', { level: 2 }).innerText()).toBe('Trip plan');
    await page.getByRole('switch', { name: 'Show changes' }).check();

    await versionButtons(page).first().click();
    await expect.poll(() => view.locator('ins').count()).toBe(1);
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download .md' }).click()]);
    expect(download.suggestedFilename()).toMatch(/^Trip plan — \d{1,2} [A-Z][a-z]+ \d{4}\.md$/);
    const saved = readFileSync((await download.path())!, 'utf8');
    expect(saved).toBe(readFileSync(new URL('./fixtures/trip-plan.md', import.meta.url), 'utf8'));

    // The oldest version comes back into the editor, and its undo takes it away again.
    const oldest = versionTexts(noteId)[0]!;
    await versionButtons(page).last().click();
    await expect.poll(() => view.locator('.compare-summary').innerText().catch(() => '')).toMatch(/^The first version: all of it is new/);
    await shot(page, 'history-first');
    await page.getByRole('button', { name: 'Restore' }).click();
    await page.waitForURL(`**/notes/${noteId}`);
    const toast = page.getByRole('alert').filter({ hasText: 'Restored the version from' });
    await toast.waitFor({ timeout: 30_000 });
    await expect.poll(() => text.innerText()).toBe(oldest);
    await shot(page, 'history-restored');
    await page.locator('.toast').getByRole('button', { name: 'Undo' }).click();
    await expect.poll(async () => (await text.innerText()).replace(/\n+/g, '\n')).toBe('Pack the bags and the maps\nBook the train');
    await untilLatestVersion(noteId, 'Pack the bags and the maps\nBook the train');

    // In the trash, the note's versions can be read but not brought back.
    await uploadAs(stack.notes, email, [{ op: 'PATCH', type: 'notes', id: noteId, data: { trashed_at: new Date().toISOString() } }]);
    await page.getByRole('link', { name: 'Version history' }).click();
    const restore = page.getByRole('button', { name: 'Restore' });
    await expect.poll(() => restore.isDisabled(), { timeout: 30_000 }).toBe(true);
    expect(await page.getByText('The note is in the trash: restore it to bring back a version.').count()).toBe(1);
  });

  it('says when a note has no versions yet, and offers a retry when the list fails', async () => {
    const { page } = device;
    const noteId = await createNote(page, 'Still blank');
    await page.goto(`${device.origin}/history/${noteId}`);
    await page.getByText('No versions yet').waitFor();
    expect(await page.getByText('A snapshot is taken when the text changes').count()).toBe(1);
    await expectAccessible(page);

    // A note the service does not know: the error, and a retry that asks again.
    const asked: string[] = [];
    page.on('request', (r) => {
      if (r.url().includes('/versions')) asked.push(r.url());
    });
    await page.goto(`${device.origin}/history/${crypto.randomUUID()}`);
    const retry = page.getByRole('button', { name: 'Retry' });
    await retry.waitFor();
    const before = asked.length;
    await retry.click();
    await expect.poll(() => asked.length).toBeGreaterThan(before);
    await retry.waitFor();
    await expectAccessible(page);
  });

  it('compares the versions of a long note in the worker, with the page responsive', async () => {
    const { page } = device;
    const { userId, notebookId } = accountOf(stack.serviceData, email);
    const words = (i: number) => `paragraph ${i} of the long note with its plans and notes for the week`;
    const paragraphs = Array.from({ length: 3000 }, (_, i) => words(i));
    const asDoc = (texts: string[]): DocJson => ({ type: 'doc', content: texts.map((t) => ({ type: 'paragraph', content: [{ type: 'text', text: t }] })) });
    const doc = new Y.Doc();
    const fragment = doc.getXmlFragment(DOCUMENT_FRAGMENT);
    prosemirrorToYXmlFragment(documentSchema.nodeFromJSON(asDoc(paragraphs)), fragment);
    const first = Y.encodeStateAsUpdate(doc);
    // One in twenty paragraphs gets a word more.
    const before = Y.encodeStateVector(doc);
    doc.transact(() => {
      for (let i = 10; i < 3000; i += 20) ((fragment.get(i) as Y.XmlElement).get(0) as Y.XmlText).insert(10, 'edited ');
    });
    const second = Y.encodeStateAsUpdate(doc, before);
    const noteId = crypto.randomUUID();
    const at = new Date().toISOString();
    const update = (bytes: Uint8Array) => ({
      op: 'PUT', type: 'note_updates', id: crypto.randomUUID(),
      data: { note_id: noteId, owner_id: userId, update_b64: Buffer.from(bytes).toString('base64'), created_by: userId, created_at: at },
    });
    await uploadAs(stack.notes, email, [
      {
        op: 'PUT', type: 'notes', id: noteId,
        data: { owner_id: userId, notebook_id: notebookId, title: 'Long note', snippet: '', plain_text: '', created_by: userId, updated_by: userId, created_at: at, updated_at: at },
      },
      update(first),
    ]);
    await expect.poll(() => versionTexts(noteId).length, { timeout: 30_000 }).toBe(1);
    await uploadAs(stack.notes, email, [update(second)]);
    await expect.poll(() => versionTexts(noteId).length, { timeout: 30_000 }).toBe(2);

    const workers: string[] = [];
    page.on('worker', (worker) => workers.push(worker.url()));
    await page.goto(`${device.origin}/history/${noteId}`);
    const view = page.locator('.version-view');
    await expect.poll(() => view.locator('.compare-summary').innerText().catch(() => ''), { timeout: 60_000 }).toMatch(/ · 150 changed$/);
    expect(await view.locator('ins.nt-diff-ins').count()).toBe(150);
    // The comparison ran off the page's thread.
    expect(workers.some((url) => /compare\.worker/.test(url))).toBe(true);
    await shot(page, 'history-long');
  });
});
