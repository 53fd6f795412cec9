// A book in a note, in Chromium against the development host and the reference service: the
// book's card shows its cover, a double click opens it on the attachment page, pages turn, and
// the place is still there after a reload.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import Database from 'better-sqlite3';
import type { Page } from 'playwright-core';
import { prosemirrorToYXmlFragment } from '@tiptap/y-tiptap';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { documentSchema, DOCUMENT_FRAGMENT } from '../src/editor/schema';
import { sampleBook } from '../src/reader/testing/sampleBook';
import { PASSWORD, signUp } from './app';
import { newEmail } from './service';
import { startStack, type Device, type Stack } from './stack';

const require = createRequire(import.meta.url);
const AXE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const SHOTS = process.env.FERNQUILL_SHOTS;

let stack: Stack;
let device: Device;
const email = newEmail('books');

beforeAll(async () => {
  stack = await startStack();
  device = await stack.device();
  await signUp(device.page, device.origin, email, 'Ada');
});
afterAll(async () => {
  await stack?.stop();
});

async function shot(page: Page, name: string): Promise<void> {
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}.png` });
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

async function serviceCall(route: string, cookie: string, init: { method?: string; body?: unknown; bytes?: Uint8Array } = {}): Promise<Record<string, unknown>> {
  const answer = await fetch(`${stack.notes}${route}`, {
    method: init.method ?? 'POST',
    headers: init.bytes ? { cookie, 'content-type': 'application/octet-stream' } : { cookie, 'content-type': 'application/json' },
    body: init.bytes ?? JSON.stringify(init.body ?? {}),
  });
  const json = (await answer.json().catch(() => ({}))) as Record<string, unknown>;
  if (!answer.ok) throw new Error(`${route}: ${answer.status} ${JSON.stringify(json)}`);
  return json;
}

/** A note holding an uploaded book, written to the service as another device of the account would. */
async function noteWithBook(bytes: Uint8Array, fileName: string): Promise<{ noteId: string; attachmentId: string }> {
  const signedIn = await fetch(`${stack.notes}/auth/sign-in`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email, password: PASSWORD }),
  });
  const cookie = signedIn.headers.getSetCookie().find((c) => c.startsWith('fq_session='))!.split(';')[0]!;
  const db = new Database(path.join(stack.serviceData, 'service.db'), { readonly: true });
  const user = db.prepare('SELECT id FROM users WHERE email = ?').get(email) as { id: string };
  const notebook = db.prepare('SELECT id FROM notebooks WHERE owner_id = ? AND is_default = 1').get(user.id) as { id: string };
  db.close();

  const noteId = crypto.randomUUID();
  const at = new Date().toISOString();
  const row = { owner_id: user.id, notebook_id: notebook.id, title: 'Reading list', snippet: '', plain_text: '', content_bytes: 0, word_count: 0, char_count: 0 };
  await serviceCall('/api/sync/upload', cookie, {
    body: { ops: [{ op: 'PUT', type: 'notes', id: noteId, data: { ...row, created_by: user.id, updated_by: user.id, created_at: at, updated_at: at } }] },
  });
  const sha256 = Buffer.from(await crypto.subtle.digest('SHA-256', bytes)).toString('hex');
  const presigned = await serviceCall('/api/attachments/presign', cookie, {
    body: { note_id: noteId, sha256, size: bytes.length, mime: 'application/epub+zip', file_name: fileName },
  });
  const attachmentId = String(presigned.attachment_id);
  await serviceCall(String(presigned.upload_url), cookie, { method: 'PUT', bytes });
  await serviceCall(`/api/attachments/${attachmentId}/complete`, cookie);

  const doc = new Y.Doc();
  const json = {
    type: 'doc',
    content: [
      { type: 'paragraph', content: [{ type: 'text', text: 'For the winter evenings:' }] },
      { type: 'attachment', attrs: { id: attachmentId, name: fileName, size: bytes.length, mime: 'application/epub+zip' } },
    ],
  };
  prosemirrorToYXmlFragment(documentSchema.nodeFromJSON(json), doc.getXmlFragment(DOCUMENT_FRAGMENT));
  await serviceCall('/api/sync/upload', cookie, {
    body: {
      ops: [
        {
          op: 'PUT', type: 'note_updates', id: crypto.randomUUID(),
          data: { note_id: noteId, owner_id: user.id, update_b64: Buffer.from(Y.encodeStateAsUpdate(doc)).toString('base64'), created_by: user.id, created_at: at },
        },
      ],
    },
  });
  return { noteId, attachmentId };
}

describe('a book in a note', () => {
  it('shows its cover, opens in the reader from its card, and keeps the place across a reload', async () => {
    const { page, origin } = device;
    const { noteId, attachmentId } = await noteWithBook(sampleBook(), 'The Garden Year.epub');

    await page.goto(`${origin}/notes/${noteId}`);
    const card = page.locator('.attachment-card');
    await card.waitFor({ timeout: 60_000 });
    const cover = card.locator('img.attachment-cover');
    await cover.waitFor({ timeout: 30_000 });
    expect(await cover.getAttribute('alt')).toBe('Cover of “The Garden Year”');
    expect(await cover.evaluate((img: HTMLImageElement) => img.src.startsWith('blob:') && img.naturalWidth > 0)).toBe(true);
    await shot(page, 'book-card-cover');

    await card.dblclick();
    await page.waitForURL(`${origin}/attachment/${attachmentId}`);
    await page.getByRole('heading', { name: 'The Garden Year.epub' }).waitFor();
    const frameText = () =>
      page.evaluate(() => document.querySelector<HTMLIFrameElement>('.reader-frame')?.contentDocument?.body?.innerText ?? '');
    await expect.poll(frameText, { timeout: 30_000 }).toContain('Spring');
    const footer = page.locator('.reader-footer-text');
    await expect.poll(() => footer.innerText()).toMatch(/^Spring · 0% · page 1 of \d+$/);
    await shot(page, 'book-attachment-page');
    await expectAccessible(page);

    await page.locator('.reader-area').click({ position: { x: 300, y: 200 } });
    await page.keyboard.press('PageDown');
    await page.keyboard.press('PageDown');
    await expect.poll(() => footer.innerText()).toMatch(/page 3 of/);
    const place = await footer.innerText();

    await page.reload();
    await expect.poll(() => footer.innerText(), { timeout: 30_000 }).toBe(place);

    // Back to the note it belongs to.
    await page.getByRole('link', { name: /Reading list/ }).click();
    await page.waitForURL(`${origin}/notes/${noteId}`);
  });
});
