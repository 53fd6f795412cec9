// Two figures of the web UI in Chromium against the development host and the reference
// service (not a test; prints the figures):
// - cold start: navigation to the first note list, with 10,000 notes already in the local
//   database (a second start of the page), median of 5;
// - travel: a note created on one device until it shows on the other, median of 20.
import { randomUUID } from 'node:crypto';
import path from 'node:path';
import Database from 'better-sqlite3';
import { it } from 'vitest';
import { signIn, signUp, waitForApp, PASSWORD } from './app';
import { newEmail } from './service';
import { startStack } from './stack';

const NOTES = Number(process.env.BENCH_NOTES ?? 10_000);
const STARTS = 5;
// BENCH_TRAVELS=0 measures only the cold start.
const TRAVELS = Number(process.env.BENCH_TRAVELS ?? 20);

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

function accountOf(serviceData: string, email: string): { userId: string; notebookId: string } {
  const db = new Database(path.join(serviceData, 'service.db'), { readonly: true });
  try {
    const user = db.prepare('SELECT id FROM users WHERE email = ?').get(email) as { id: string };
    const notebook = db
      .prepare('SELECT id FROM notebooks WHERE owner_id = ? AND is_default = 1')
      .get(user.id) as { id: string };
    return { userId: user.id, notebookId: notebook.id };
  } finally {
    db.close();
  }
}

async function seedNotes(notes: string, email: string, serviceData: string): Promise<void> {
  const signedIn = await fetch(`${notes}/auth/sign-in`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email, password: PASSWORD }),
  });
  const cookie = signedIn.headers.getSetCookie().find((c) => c.startsWith('fq_session='))!.split(';')[0]!;
  const { userId, notebookId } = accountOf(serviceData, email);
  const now = Date.now();
  for (let start = 0; start < NOTES; start += 2_000) {
    const ops = Array.from({ length: Math.min(2_000, NOTES - start) }, (_, k) => {
      const i = start + k;
      const at = new Date(now - i * 60_000).toISOString();
      return {
        op: 'PUT',
        type: 'notes',
        id: randomUUID(),
        data: {
          owner_id: userId,
          notebook_id: notebookId,
          title: `Seeded note ${i}`,
          snippet: `Line ${i} of a seeded account`,
          plain_text: `Line ${i} of a seeded account`,
          word_count: 6,
          char_count: 28,
          created_by: userId,
          updated_by: userId,
          created_at: at,
          updated_at: at,
        },
      };
    });
    const answer = await fetch(`${notes}/api/sync/upload`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', cookie },
      body: JSON.stringify({ ops }),
    });
    if (!answer.ok) throw new Error(`seeding failed: ${answer.status} ${await answer.text()}`);
  }
}

it('measures the cold start and the travel of a note', async () => {
  const stack = await startStack();
  try {
    const a = await stack.device();
    // Tasks that kept the page's main thread busy for 50 ms or more, listed with the marks.
    await a.context.addInitScript(() => {
      const w = window as unknown as { __longTasks: string[] };
      w.__longTasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) {
          w.__longTasks.push(`long task ${Math.round(e.startTime)}+${Math.round(e.duration)}`);
        }
      }).observe({ type: 'longtask', buffered: true });
    });
    const email = newEmail('bench');
    await signUp(a.page, a.origin, email);
    await seedNotes(stack.notes, email, stack.serviceData);

    // First start downloads everything; the figure is about the starts after it.
    await a.page.goto(`${a.origin}/notes`);
    await a.page.waitForFunction(
      (n) => Number(document.querySelector('.sidebar-nav a[href="/notes"] .count')?.textContent) >= n,
      NOTES,
      { timeout: 600_000, polling: 500 },
    );
    const starts: number[] = [];
    const inPage: number[] = [];
    const stages: string[] = [];
    for (let i = 0; i < STARTS; i++) {
      // A second start is a new window on the same storage: the previous page is closed first,
      // as when the program ends, rather than reloaded (its worker would still hold the files).
      await a.page.close();
      a.page = await a.context.newPage();
      const began = Date.now();
      await a.page.goto(`${a.origin}/notes`, { waitUntil: 'commit' });
      await a.page.locator('.note-list li').first().waitFor({ timeout: 120_000 });
      starts.push(Date.now() - began);
      // The page's own clock: from the start of its navigation to the first list on screen.
      inPage.push(
        await a.page.evaluate(async () => {
          const list = performance.getEntriesByName('fq:list', 'mark')[0];
          return Math.round(list?.startTime ?? performance.now());
        }),
      );
      stages.push(
        await a.page.evaluate(() =>
          [
            ...performance.getEntriesByType('mark').map((m) => `${m.name} ${Math.round(m.startTime)}`),
            ...(window as unknown as { __longTasks: string[] }).__longTasks,
            `list ${Math.round(performance.now())}`,
          ].join(', '),
        ),
      );
    }

    const travels: number[] = [];
    if (TRAVELS > 0) {
      const b = await stack.device();
      await signIn(b.page, b.origin, email);
      await waitForApp(b.page);
      await a.page.goto(`${a.origin}/home`);
      await waitForApp(a.page);
      const countOn = (page: typeof b.page) =>
        page.evaluate(() => Number(document.querySelector('.sidebar-nav a[href="/notes"] .count')?.textContent));
      await b.page.waitForFunction(
        (n) => Number(document.querySelector('.sidebar-nav a[href="/notes"] .count')?.textContent) >= n,
        NOTES,
        { timeout: 600_000, polling: 500 },
      );
      for (let i = 0; i < TRAVELS; i++) {
        const before = await countOn(b.page);
        const began = Date.now();
        await a.page.getByRole('button', { name: 'New note' }).click();
        await b.page.waitForFunction(
          (n) => Number(document.querySelector('.sidebar-nav a[href="/notes"] .count')?.textContent) > n,
          before,
          { timeout: 60_000, polling: 'raf' },
        );
        travels.push(Date.now() - began);
        // New notes are allowed once per 800 ms.
        await a.page.waitForTimeout(850);
      }
    }

    console.log(
      [
        `cold start to the first note list, ${NOTES} notes local: median ${median(inPage)} ms (runs: ${inPage.join(', ')}) from the page's navigation start to the list on screen`,
        `  as the driver sees it (from its navigation call, with the previous page's teardown and its polling): median ${median(starts)} ms (runs: ${starts.join(', ')})`,
        ...stages.map((s) => `  in the page (ms after navigation): ${s}`),
        ...(TRAVELS > 0
          ? [
              `note created on one device until shown on the other: median ${median(travels)} ms over ${TRAVELS} (min ${Math.min(...travels)}, max ${Math.max(...travels)})`,
            ]
          : []),
      ].join('\n'),
    );
  } finally {
    await stack.stop();
  }
}, 1_800_000);
