// Two devices of one account on two hosts, with the network between one of them and the service
// failing at the worst moments: an upload applied by the service whose answer never arrives, and
// a note written offline into a notebook that the other device deletes meanwhile.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { createNote, PASSWORD, signIn, signUp, syncIndicatorText, waitForApp } from './app';
import { newEmail, serviceRow } from './service';
import { startStack, type Device, type Stack } from './stack';

const require = createRequire(import.meta.url);
const LONG = 30_000;

let stack: Stack;
let a: Device;
let b: Device;
const email = newEmail('sync');

beforeAll(async () => {
  stack = await startStack();
  a = await stack.device();
  b = await stack.device();
  await signUp(a.page, a.origin, email, 'Ada');
  await signIn(b.page, b.origin, email);
  await waitForApp(b.page);
});
afterAll(async () => {
  await stack?.stop();
});

async function rename(page: Page, origin: string, noteId: string, title: string): Promise<void> {
  await page.goto(`${origin}/notes/${noteId}`);
  const field = page.getByLabel('Title', { exact: true });
  await field.fill(title);
  await field.press('Enter');
}

/** The note's title as the device's replica holds it (opened afresh: a focused field keeps what was typed). */
async function titleOn(page: Page, origin: string, noteId: string): Promise<string> {
  await page.goto(`${origin}/notes/${noteId}`);
  return page.getByLabel('Title', { exact: true }).inputValue();
}

/** A session of the account for direct calls to the service, as another device would make them. */
async function serviceSession(): Promise<(ops: unknown[]) => Promise<Record<string, unknown>>> {
  const answer = await fetch(`${stack.notes}/auth/sign-in`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email, password: PASSWORD }),
  });
  const cookie = answer.headers.getSetCookie().find((c) => c.startsWith('fq_session='))!.split(';')[0]!;
  return async (ops) => {
    const res = await fetch(`${stack.notes}/api/sync/upload`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', cookie },
      body: JSON.stringify({ ops }),
    });
    expect(res.status).toBe(200);
    return (await res.json()) as Record<string, unknown>;
  };
}

describe('sync between two devices', () => {
  it('keeps a later change of the other device when a lost answer makes a device send again', async () => {
    const noteId = await createNote(a.page, 'Plan');
    await expect.poll(() => syncIndicatorText(a.page), { timeout: LONG }).toBe('Synced');
    await expect.poll(() => titleOn(b.page, b.origin, noteId), { timeout: LONG }).toBe('Plan');

    // A's next upload reaches the service, its answer is lost, and A's retries wait. The page's
    // own network is intercepted (Chromium's request interception), so the upload really goes
    // through the host to the service before its answer is failed.
    const cdp = await a.context.newCDPSession(a.page);
    let lost = false;
    let retries = 0;
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    cdp.on('Fetch.requestPaused', (event: { requestId: string; responseStatusCode?: number }) => {
      const { requestId } = event;
      void (async () => {
        if (event.responseStatusCode !== undefined) {
          if (!lost && event.responseStatusCode === 200) {
            lost = true;
            await cdp.send('Fetch.failRequest', { requestId, errorReason: 'ConnectionReset' });
          } else {
            await cdp.send('Fetch.continueResponse', { requestId });
          }
          return;
        }
        if (lost) {
          retries += 1;
          await held;
        }
        await cdp.send('Fetch.continueRequest', { requestId });
      })().catch(() => {});
    });
    await cdp.send('Fetch.enable', {
      patterns: [
        { urlPattern: '*/api/sync/upload', requestStage: 'Request' },
        { urlPattern: '*/api/sync/upload', requestStage: 'Response' },
      ],
    });
    await rename(a.page, a.origin, noteId, 'From A');
    await expect.poll(() => serviceRow(stack.serviceData, 'notes', noteId)?.title, { timeout: LONG }).toBe('From A');
    await expect.poll(() => retries, { timeout: LONG }).toBeGreaterThan(0);

    // B sees A's title and changes it; the service takes B's change.
    await expect.poll(() => titleOn(b.page, b.origin, noteId), { timeout: LONG }).toBe('From A');
    await rename(b.page, b.origin, noteId, 'From B');
    await expect.poll(() => serviceRow(stack.serviceData, 'notes', noteId)?.title, { timeout: LONG }).toBe('From B');

    // A's retry goes through at last: it is answered, and B's change stands everywhere.
    release();
    await expect.poll(() => syncIndicatorText(a.page), { timeout: LONG }).toBe('Synced');
    await cdp.send('Fetch.disable');
    await cdp.detach();
    expect(serviceRow(stack.serviceData, 'notes', noteId)?.title).toBe('From B');
    await expect.poll(() => titleOn(a.page, a.origin, noteId), { timeout: LONG }).toBe('From B');
    expect(await titleOn(b.page, b.origin, noteId)).toBe('From B');
  });

  it('keeps a note written offline into a notebook deleted meanwhile, and says where it went', async () => {
    await expect.poll(() => syncIndicatorText(a.page), { timeout: LONG }).toBe('Synced');
    const upload = await serviceSession();
    await a.page.goto(`${a.origin}/notes`);
    // The screens and the local database (its SQLite build and worker) arrive after the load
    // event, while the kept list is already on screen: offline only once the database is open.
    await a.page.getByRole('button', { name: 'New note' }).waitFor();
    await a.page.waitForFunction(() => performance.getEntriesByName('fq:database').length > 0, null, { timeout: LONG });
    // A wide list opens its first note (the other device's) by itself: let it, before creating.
    await a.page.waitForURL(/\/notes\/[0-9a-f-]{36}$/, { timeout: LONG });
    // The editor's code loads with that first note; offline only once it is here.
    await a.page.getByLabel('Title', { exact: true }).waitFor({ timeout: LONG });
    await a.context.setOffline(true);
    const noteId = await createNote(a.page, 'Written on the train');
    const inbox = await defaultNotebookOnService();

    // Meanwhile another device makes a new default notebook and deletes the old one.
    const work = crypto.randomUUID();
    const now = new Date().toISOString();
    await upload([
      { op: 'PUT', type: 'notebooks', id: work, data: { name: 'Work', is_default: 0, created_at: now, updated_at: now } },
      { op: 'PATCH', type: 'notebooks', id: inbox.id, data: { is_default: 0 } },
      { op: 'PATCH', type: 'notebooks', id: work, data: { is_default: 1 } },
    ]);
    expect((await upload([{ op: 'DELETE', type: 'notebooks', id: inbox.id }])).rejected).toEqual([]);

    await a.context.setOffline(false);
    await expect
      .poll(() => serviceRow(stack.serviceData, 'notes', noteId), { timeout: LONG })
      .toMatchObject({ notebook_id: work, title: 'Written on the train', trashed_at: null });

    // The notice lives with the page (no reload): the sidebar leads to the list.
    await a.page.getByRole('link', { name: /^Notes/ }).click();
    await expect.poll(() => a.page.getByRole('list', { name: 'Note list' }).innerText(), { timeout: LONG }).toContain(
      'Written on the train',
    );
    await expect.poll(() => syncIndicatorText(a.page), { timeout: LONG }).toBe('Synced');
    await a.page.locator('.sync-indicator').click();
    const panel = a.page.getByRole('dialog', { name: 'Sync' });
    await expect
      .poll(() => panel.innerText())
      .toContain('1 note was put in the default notebook: its notebook had been deleted on another device');
    await a.page.screenshot({ path: process.env.FERNQUILL_SHOTS ? `${process.env.FERNQUILL_SHOTS}/sync-panel-notice.png` : undefined });

    // Evaluated rather than added as a script tag: the page's policy admits no inline script.
    await a.page.evaluate(readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8'));
    const violations = await a.page.evaluate(async () => {
      const axe = (window as unknown as { axe: { run(context: unknown): Promise<{ violations: { id: string; nodes: unknown[] }[] }> } }).axe;
      // The sidebar with the sync indicator and its panel; the note pane belongs to the editor.
      const result = await axe.run(document.querySelector('.sidebar'));
      return result.violations.map((v) => `${v.id}: ${JSON.stringify(v.nodes.map((n) => (n as { target: unknown }).target))}`);
    });
    expect(violations).toEqual([]);
  });
});

/** The account's default notebook as the service holds it (the only account of this run). */
async function defaultNotebookOnService(): Promise<{ id: string }> {
  const { default: Database } = await import('better-sqlite3');
  const db = new Database(path.join(stack.serviceData, 'service.db'), { readonly: true });
  try {
    return db.prepare('SELECT id FROM notebooks WHERE is_default = 1').get() as { id: string };
  } finally {
    db.close();
  }
}
