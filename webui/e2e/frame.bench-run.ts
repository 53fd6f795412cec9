// Two figures of the application frame in Chromium against the development host and the
// reference service, on an account of 10,000 notes, 200 notebooks and 500 tags (not a test;
// prints the figures):
// - switching from one notebook's list to another's (click to the list painted), against the
//   same list from the same records in a bare React component in the same page, alternating,
//   median of 20 each;
// - the cold start (navigation start to the first list painted) of this build against a
//   baseline build of the development host (FERNQUILL_DEVHOST_BASE), signed in to the same
//   account, alternating, median of 5 each. Without a baseline only this build's is printed.
// Run: cd webui && npx vitest run --config e2e/bench.config.ts frame.bench-run
import { randomUUID } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import Database from 'better-sqlite3';
import { build } from 'vite';
import { it } from 'vitest';
import type { Page } from 'playwright-core';
import { signIn, signUp, PASSWORD } from './app';
import type { BareNote } from './frame-bench/bareList';
import { newEmail } from './service';
import { startStack, type Device } from './stack';

const NOTES = Number(process.env.BENCH_NOTES ?? 10_000);
const NOTEBOOKS = 200;
const TAGS = 500;
const SWITCHES = 20;
const STARTS = 5;
const BASE = process.env.FERNQUILL_DEVHOST_BASE;
/** A file for a CPU profile of a few wide-window switches, with the heaviest functions printed. */
const PROFILE = process.env.FERNQUILL_BENCH_PROFILE;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

interface Op {
  op: 'PUT';
  type: string;
  id: string;
  data: Record<string, unknown>;
}

/** The account's records, written through the sync upload as a device would. */
async function seed(notes: string, email: string, serviceData: string): Promise<{ notebooks: Map<string, string>; bare: BareNote[] }> {
  const signedIn = await fetch(`${notes}/auth/sign-in`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email, password: PASSWORD }),
  });
  const cookie = signedIn.headers.getSetCookie().find((c) => c.startsWith('fq_session='))!.split(';')[0]!;
  const db = new Database(path.join(serviceData, 'service.db'), { readonly: true });
  const userId = (db.prepare('SELECT id FROM users WHERE email = ?').get(email) as { id: string }).id;
  db.close();

  const now = Date.now();
  const at = (i: number) => new Date(now - i * 60_000).toISOString();
  const ops: Op[] = [];
  const notebooks = new Map<string, string>();
  const notebookIds: string[] = [];
  for (let i = 0; i < NOTEBOOKS; i++) {
    const id = randomUUID();
    const name = `Notebook ${String(i).padStart(3, '0')}`;
    notebooks.set(name, id);
    notebookIds.push(id);
    ops.push({
      op: 'PUT',
      type: 'notebooks',
      id,
      data: { owner_id: userId, name, stack: i % 10 === 0 ? `Stack ${i / 10}` : null, is_default: 0, created_by: userId, created_at: at(i), updated_at: at(i) },
    });
  }
  const tagIds: string[] = [];
  for (let i = 0; i < TAGS; i++) {
    const id = randomUUID();
    tagIds.push(id);
    ops.push({ op: 'PUT', type: 'tags', id, data: { owner_id: userId, name: `tag-${i}`, parent_id: null, created_at: at(i), updated_at: at(i) } });
  }
  const bare: BareNote[] = [];
  for (let i = 0; i < NOTES; i++) {
    const id = randomUUID();
    const notebookId = notebookIds[i % NOTEBOOKS]!;
    const title = `Seeded note ${i}`;
    const snippet = `Line ${i} of a seeded account`;
    bare.push({ id, notebookId, title, snippet, updatedAt: at(i) });
    ops.push({
      op: 'PUT',
      type: 'notes',
      id,
      data: {
        owner_id: userId, notebook_id: notebookId, title, snippet, plain_text: snippet, word_count: 6, char_count: 28,
        created_by: userId, updated_by: userId, created_at: at(i), updated_at: at(i),
      },
    });
    ops.push({ op: 'PUT', type: 'note_tags', id: randomUUID(), data: { note_id: id, tag_id: tagIds[i % TAGS], owner_id: userId } });
  }
  for (let start = 0; start < ops.length; start += 2_000) {
    const answer = await fetch(`${notes}/api/sync/upload`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', cookie },
      body: JSON.stringify({ ops: ops.slice(start, start + 2_000) }),
    });
    if (!answer.ok) throw new Error(`seeding failed: ${answer.status} ${await answer.text()}`);
  }
  return { notebooks, bare };
}

async function allNotesArrived(page: Page): Promise<void> {
  await page.waitForFunction(
    (n) => Number(document.querySelector('.sidebar-nav a[href="/notes"] .count')?.textContent) >= n,
    NOTES,
    { timeout: 900_000, polling: 500 },
  );
}

/** In the page: milliseconds from `act` until a list labelled `label` shows rows and the frame
 *  holding them has been painted. */
function installTimer(page: Page) {
  return page.evaluate(() => {
    (window as unknown as { __listPainted: unknown }).__listPainted = (label: string) =>
      new Promise<void>((resolve) => {
        const ready = () =>
          [...document.querySelectorAll('ul.note-list')].some((ul) => ul.getAttribute('aria-label') === label && ul.querySelector('li'));
        const done = () => requestAnimationFrame(() => setTimeout(resolve, 0));
        if (ready()) return done();
        const observer = new MutationObserver(() => {
          if (!ready()) return;
          observer.disconnect();
          done();
        });
        observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-label'] });
      });
  });
}

async function switchInFrame(page: Page, name: string): Promise<number> {
  return page.evaluate(async (name) => {
    const w = window as unknown as { __listPainted(label: string): Promise<void> };
    const link = [...document.querySelectorAll<HTMLAnchorElement>('aside a')].find(
      (a) => a.querySelector('.tree-label')?.textContent?.trim() === name,
    );
    if (!link) throw new Error(`no sidebar entry ${name}`);
    const began = performance.now();
    link.click();
    await w.__listPainted(name);
    return performance.now() - began;
  }, name);
}

async function renderBare(page: Page, notebookId: string, name: string): Promise<number> {
  return page.evaluate(
    async ({ notebookId, label }) => {
      const w = window as unknown as {
        __listPainted(label: string): Promise<void>;
        __bare: { render(id: string, label: string): void; clear(): void };
      };
      const began = performance.now();
      w.__bare.render(notebookId, label);
      await w.__listPainted(label);
      const took = performance.now() - began;
      w.__bare.clear();
      return took;
    },
    { notebookId, label: `bare ${name}` },
  );
}

async function bareScript(): Promise<string> {
  const out = mkdtempSync(path.join(tmpdir(), 'fq-frame-bench-'));
  // The test runner's NODE_ENV would make the JSX transform emit its development form.
  const nodeEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  try {
    await build({
      configFile: false,
      mode: 'production',
      publicDir: false,
      logLevel: 'warn',
      define: { 'process.env.NODE_ENV': '"production"' },
      build: {
        outDir: out,
        emptyOutDir: true,
        lib: { entry: path.join(import.meta.dirname, 'frame-bench/bareList.tsx'), formats: ['iife'], name: 'bareList', fileName: () => 'bare.js' },
      },
    });
    return readFileSync(path.join(out, 'bare.js'), 'utf8');
  } finally {
    process.env.NODE_ENV = nodeEnv;
    rmSync(out, { recursive: true, force: true });
  }
}

interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number; columnNumber: number };
}

/** Profiles six switches and prints the functions with the most time of their own. */
async function profileSwitches(page: Page, shown: readonly string[], file: string): Promise<void> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await cdp.send('Profiler.start');
  for (let i = 0; i < 6; i++) await switchInFrame(page, shown[i % 2]!);
  const { profile } = (await cdp.send('Profiler.stop')) as unknown as {
    profile: { nodes: ProfileNode[]; samples: number[]; timeDeltas: number[] };
  };
  writeFileSync(file, JSON.stringify(profile));
  const self = new Map<number, number>();
  profile.samples.forEach((id, i) => self.set(id, (self.get(id) ?? 0) + (profile.timeDeltas[i] ?? 0)));
  const byName = new Map<string, number>();
  for (const node of profile.nodes) {
    const { functionName, url, lineNumber, columnNumber } = node.callFrame;
    const name = `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber + 1}:${columnNumber + 1}`;
    byName.set(name, (byName.get(name) ?? 0) + (self.get(node.id) ?? 0));
  }
  const top = [...byName].sort((a, b) => b[1] - a[1]).slice(0, 30);
  console.log(top.map(([name, us]) => `${(us / 1000).toFixed(1).padStart(8)} ms  ${name}`).join('\n'));
}

async function coldStart(device: Device): Promise<number> {
  // A new window on the same storage, the previous one closed first, as when the program ends.
  await device.page.close();
  device.page = await device.context.newPage();
  await device.page.goto(`${device.origin}/notes`, { waitUntil: 'commit' });
  await device.page.locator('.note-list li').first().waitFor({ timeout: 120_000 });
  return device.page.evaluate(() => Math.round(performance.getEntriesByName('fq:list', 'mark')[0]?.startTime ?? performance.now()));
}

it('measures the notebook switch and the cold start', async () => {
  const script = await bareScript();
  const stack = await startStack();
  try {
    const current = await stack.device();
    await current.page.setViewportSize({ width: 1280, height: 860 });
    const email = newEmail('frame-bench');
    await signUp(current.page, current.origin, email);
    const { notebooks, bare } = await seed(stack.notes, email, stack.serviceData);
    await current.page.goto(`${current.origin}/notes`);
    await allNotesArrived(current.page);

    // The switch: between notebooks the folded tree shows, in the frame and bare, alternating.
    const page = current.page;
    await installTimer(page);
    await page.evaluate(script);
    await page.evaluate((records) => (window as unknown as { __bare: { load(r: unknown): void } }).__bare.load(records), bare);
    const shown = (await page.locator('aside .tree-label').allInnerTexts()).map((s) => s.trim()).filter((s) => notebooks.has(s));
    if (shown.length < 2) throw new Error(`two notebooks are needed in the sidebar, found ${shown.join(', ')}`);
    const frame: number[] = [];
    const alone: number[] = [];
    for (let i = 0; i < SWITCHES + 2; i++) {
      const name = shown[i % 2]!;
      const f = await switchInFrame(page, name);
      const b = await renderBare(page, notebooks.get(name)!, name);
      // The first two of each warm the code paths.
      if (i >= 2) {
        frame.push(f);
        alone.push(b);
      }
    }

    if (PROFILE) await profileSwitches(page, shown, PROFILE);

    // The same switch in a window too narrow for the note beside the list: no editor is closed
    // or opened, so this is the frame's list alone. Driven by the address (the sidebar is a
    // sheet there), as the browser's back and forward do.
    await page.setViewportSize({ width: 700, height: 860 });
    const listOnly: number[] = [];
    for (let i = 0; i < SWITCHES + 2; i++) {
      const name = shown[i % 2]!;
      const took = await page.evaluate(
        async ({ href, name }) => {
          const w = window as unknown as { __listPainted(label: string): Promise<void> };
          const began = performance.now();
          history.pushState(null, '', href);
          dispatchEvent(new PopStateEvent('popstate'));
          await w.__listPainted(name);
          return performance.now() - began;
        },
        { href: `/notebooks/${encodeURIComponent(notebooks.get(name)!)}`, name },
      );
      if (i >= 2) listOnly.push(took);
    }
    await page.setViewportSize({ width: 1280, height: 860 });

    const lines = [
      `notebook switch, ${NOTES} notes, ${NOTEBOOKS} notebooks, ${TAGS} tags: frame median ${median(frame).toFixed(1)} ms, bare React list median ${median(alone).toFixed(1)} ms, ratio ${(median(frame) / median(alone)).toFixed(2)}`,
      `  frame runs: ${frame.map((v) => v.toFixed(1)).join(', ')}`,
      `  bare runs: ${alone.map((v) => v.toFixed(1)).join(', ')}`,
      `  at 700 px (the list alone, no note beside it): median ${median(listOnly).toFixed(1)} ms, ratio to bare ${(median(listOnly) / median(alone)).toFixed(2)}; runs: ${listOnly.map((v) => v.toFixed(1)).join(', ')}`,
    ];

    const starts: number[] = [];
    const baseStarts: number[] = [];
    const base = BASE ? await stack.device({ devhost: BASE }) : null;
    if (base) {
      await base.page.setViewportSize({ width: 1280, height: 860 });
      await signIn(base.page, base.origin, email);
      await allNotesArrived(base.page);
    }
    for (let i = 0; i < STARTS; i++) {
      starts.push(await coldStart(current));
      if (base) baseStarts.push(await coldStart(base));
    }
    lines.push(`cold start to the first list (page's navigation start), this build: median ${median(starts)} ms (runs: ${starts.join(', ')})`);
    if (base) {
      lines.push(
        `  baseline build: median ${median(baseStarts)} ms (runs: ${baseStarts.join(', ')}); ratio ${(median(starts) / median(baseStarts)).toFixed(2)}`,
      );
    }
    console.log(lines.join('\n'));
  } finally {
    await stack.stop();
  }
});
