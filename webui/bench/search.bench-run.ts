// Search figures on a large account (10,000 notes of about 2 KB, 500 tags, 50 notebooks,
// 2,000 attachments with extracted text), each against a baseline measured in the same run,
// in alternating rounds, timed as CPU time of the process run single-threaded and reported as
// the best round (the machine is shared: a busy neighbour stretches wall-clock time, and even
// CPU time through shared caches, never shortens the work):
// - a full index build against normalising the same texts alone;
// - the index of the next snapshot after one note was edited, against a full build;
// - queries of every kind against a bare `includes` scan of the same haystacks for the same
//   words (p95 over the table, and the absolute p95);
// - hostile queries, in milliseconds per thousand notes;
// - the note list's order, for scale.
import { beforeAll, describe, it } from 'vitest';
import { createRecordsBuilder, type Records } from '../src/data/records';
import type { RawTables } from '../src/data/rows';
import { createTitleRanks, orderNotes } from '../src/lists/order';
import { searchEntries } from '../src/search/match';
import { normalize } from '../src/search/normalize';
import { createIndexer, type SearchEntry } from '../src/search/searchIndex';
import { account, english, iso, russian } from './account';

const NOTES = Number(process.env.BENCH_NOTES ?? 10_000);
const USER = { id: 'u1', email: 'ann@example.com' };

// --- measuring ---------------------------------------------------------------------------

// A full collection before each measurement, so that neither side pays for the other's garbage.
const collect = (globalThis as { gc?: () => void }).gc ?? (() => {});

/** Milliseconds of CPU time `fn` takes. */
function time(fn: () => unknown): number {
  sink = null;
  collect();
  const start = process.cpuUsage();
  sink = fn();
  const used = process.cpuUsage(start);
  return (used.user + used.system) / 1000;
}

let sink: unknown;

/** The best of several rounds. */
function best(values: number[]): number {
  return Math.min(...values);
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

function p95(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.ceil(sorted.length * 0.95) - 1]!;
}

const ms = (v: number) => `${v.toFixed(2)} ms`;

/** The baseline of a build: every text an index holds, normalised and kept. */
function normaliseAlone(records: Records): string[] {
  const kept: string[] = [];
  for (const n of records.notes) kept.push(normalize(n.title), normalize(n.plainText));
  for (const t of records.tags) kept.push(normalize(t.name));
  for (const a of records.attachments) kept.push(normalize(a.extractedText ?? ''), normalize(a.fileName ?? ''));
  return kept;
}

/** The baseline of a query: its words, each searched with `includes` in every haystack. */
function bareScan(entries: readonly SearchEntry[], query: string): number {
  const any = /(^|\s)any:/i.test(query);
  const words = [...new Set(normalize(query.replace(/(^|\s)any:/gi, ' ')).split(' '))].filter((w) => w !== '');
  let found = 0;
  for (const e of entries) {
    const h = e.haystack;
    if (any ? words.some((w) => h.includes(w)) : words.every((w) => h.includes(w))) found++;
  }
  return found;
}

describe('search figures', () => {
  let raw: RawTables;
  let build: ReturnType<typeof createRecordsBuilder>;
  let records: Records;
  let live: readonly SearchEntry[];
  const now = new Date();

  beforeAll(() => {
    raw = account(NOTES);
    build = createRecordsBuilder(USER);
    records = build(raw, 'en');
    const chars = (s: string | null | undefined) => (s ?? '').length;
    const noteChars = records.notes.reduce((a, n) => a + chars(n.plainText) + chars(n.title), 0);
    const fileChars = records.attachments.reduce((a, f) => a + chars(f.extractedText), 0);
    console.log(
      `account: ${records.notes.length} notes (${(noteChars / records.notes.length / 1024).toFixed(1)} KB of text each), ` +
        `${records.tags.length} tags, ${records.notebooks.length} notebooks, ${records.attachments.length} attachments ` +
        `(${(fileChars / 1024 / 1024).toFixed(1)} MB of extracted text)`,
    );

    // Warm both paths (the per-character tables fill, the code is compiled).
    live = createIndexer()(records).live;
    normaliseAlone(records);
  }, 600_000);

  it('full build', () => {
    // 1. Full build against normalising the same texts.
    const builds: number[] = [];
    const alone: number[] = [];
    for (let round = 0; round < 7; round++) {
      alone.push(time(() => normaliseAlone(records)));
      builds.push(time(() => createIndexer()(records)));
    }
    const fullBuild = best(builds);
    console.log(`full index build: ${ms(fullBuild)}; normalising the same texts alone: ${ms(best(alone))}; ` +
      `ratio ${(fullBuild / best(alone)).toFixed(2)} (goal ≤ 1.5)`);
  });

  it('next snapshot', () => {
    // 2. One note edited, then the next snapshot's index. Every snapshot brings fresh rows of
    // the notes table (new strings, as the live query delivers them); other tables stay. The
    // records builder keeps the Note object of every row whose columns are unchanged, so the
    // index sees which notes changed by identity; that comparison of every row is timed here
    // as part of the records of the snapshot, against a records build that keeps nothing.
    const indexer = createIndexer();
    const current = raw.notes.slice();
    const nextBuilds: number[] = [];
    const fullAgain: number[] = [];
    const nextRecords: number[] = [];
    const freshRecords: number[] = [];
    const compareOnly: number[] = [];
    let last = records.notes;
    let index = indexer(records);
    for (let round = 0; round < 9; round++) {
      const k = (round * 1237) % current.length;
      current[k] = { ...current[k]!, plain_text: `${String(current[k]!.plain_text)} edited ${round}`, updated_at: iso(0) };
      const rows = { ...raw, notes: structuredClone(current) };
      let snapshot = records;
      nextRecords.push(time(() => (snapshot = build(rows, 'en'))));
      freshRecords.push(time(() => createRecordsBuilder(USER)(rows, 'en')));
      nextBuilds.push(time(() => (index = indexer(snapshot))));
      if (indexer.lastBuild.notes !== 1) throw new Error(`expected one note normalised, got ${indexer.lastBuild.notes}`);
      if (snapshot.notes.filter((n, i) => n !== last[i]).length !== 1) throw new Error('expected one note object replaced');
      fullAgain.push(time(() => createIndexer()(snapshot)));
      // What the index paid before the records kept unchanged notes: each note's title and
      // text compared with the last snapshot's.
      const before = last;
      const fresh = createRecordsBuilder(USER)(rows, 'en').notes;
      compareOnly.push(
        time(() => fresh.filter((n, i) => n.title === before[i]!.title && n.plainText === before[i]!.plainText).length),
      );
      last = snapshot.notes;
    }
    const incremental = best(nextBuilds);
    const full = best(fullAgain);
    console.log(`next snapshot after one edit: index ${ms(incremental)}; full build in the same rounds: ` +
      `${ms(full)}; ${((incremental / full) * 100).toFixed(2)} % (goal ≤ 2 %); ` +
      `comparing every title and text with the last snapshot's alone: ${ms(best(compareOnly))} ` +
      `(${((best(compareOnly) / full) * 100).toFixed(2)} %)`);
    console.log(`  records of that snapshot, unchanged notes kept: ${ms(best(nextRecords))}; ` +
      `records built afresh: ${ms(best(freshRecords))}; records and index together ` +
      `${ms(best(nextRecords) + incremental)} against ${ms(best(freshRecords) + full)} afresh`);
    live = index.live;
  });

  it('queries', () => {
    // 3. Queries of every kind, against a bare includes scan for the same words.
    const someTag = records.tags[3]!.name.toLowerCase();
    const spacedTag = records.tags.find((t) => t.name.includes(' '))!.name;
    const notebook = records.notebooks[7]!.name;
    const [common, medium, rare] = [english[3]!, english[400]!, english[5000]!];
    const ru = russian[300]!;
    const phrase = records.notes[123]!.plainText.split(' ').slice(4, 7).join(' ');
    const fileWords = records.attachments[10]!.extractedText!.split(' ').slice(10, 12).join(' ');
    const queries = [
      common, medium, rare, 'zzqx', `${medium.slice(0, 3)}*`, 'cafe', 'CAFÉ', 'ёлка', ru, 'отчет',
      `"${phrase}"`, `"${fileWords}"`, '"absent phrase here"', `${common} ${medium}`, `${medium} ${rare}`,
      `${medium} -${common}`, `-${medium}`, `any: ${medium} ${rare} zzqx`, `any: ${common} ${medium} notebook:"${notebook}"`,
      `notebook:"${notebook}"`, 'notebook:inbox', 'stack:"stack 1"', `tag:${someTag}`, `tag:"${spacedTag}"`,
      `tag:${someTag.slice(0, 2)}*`, '-tag:*', 'created:week', 'created:month-2 -created:month', 'updated:day',
      'created:20251201', 'todo:*', 'todo:true', 'resource:*', 'resource:image/*', 'resource:application/pdf',
      'source:web*', 'pinned:true', `intitle:${common}`, `intitle:"${medium.slice(0, 4)}"`, 'foo:bar',
      `${medium} tag:${someTag.slice(0, 2)}* -created:week`, `co-op ${rare}`,
      english.slice(100, 110).join(' '), `any: ${english.slice(5100, 5112).join(' ')}`,
    ];
    const ours: number[] = [];
    const bare: number[] = [];
    const perQuery: number[] = [];
    for (const query of queries) {
      const a: number[] = [];
      const b: number[] = [];
      for (let round = 0; round < 7; round++) {
        b.push(time(() => bareScan(live, query)));
        a.push(time(() => searchEntries(live, query, now)));
      }
      ours.push(best(a));
      bare.push(best(b));
      perQuery.push(best(a) / best(b));
    }
    console.log(`queries: ${queries.length} over ${live.length} live notes; p95 ${ms(p95(ours))}, ` +
      `bare includes scan p95 ${ms(p95(bare))}; ratio of the p95s ${(p95(ours) / p95(bare)).toFixed(2)} (goal ≤ 1.5); ` +
      `p95 of the per-query ratios ${p95(perQuery).toFixed(2)}, median ${median(perQuery).toFixed(2)}`);
    const slowest = queries
      .map((q, i) => ({ q, ours: ours[i]!, bare: bare[i]! }))
      .sort((x, y) => y.ours - x.ours)
      .slice(0, 5);
    for (const s of slowest) console.log(`  ${ms(s.ours).padStart(10)} (bare ${ms(s.bare)})  ${s.q.slice(0, 70)}`);
  });

  it('hostile queries', () => {
    // 4. Hostile queries: time per thousand notes (one frame is about 16 ms).
    const hostile: [string, string][] = [
      ['1,024 characters of distinct short words', Array.from({ length: 400 }, (_, i) => english[5500 + i]!.slice(0, 3)).join(' ').slice(0, 1024)],
      ['any: and 1,024 characters of words', `any: ${english.slice(2000, 2400).join(' ')}`.slice(0, 1024)],
      ['1,024 characters of negated words', english.slice(3000, 3400).map((w) => `-${w}`).join(' ').slice(0, 1024)],
      ['a 1,024-character phrase', `"${records.notes[5]!.plainText.slice(0, 1022)}"`],
      ['unbalanced quotes', '"a -b :c * tag:"x -'.repeat(60).slice(0, 1024)],
      ['emoji', '😀🎉👍🏽'.repeat(128)],
      ['right-to-left', 'שָׁלוֹם עולם مرحبا '.repeat(60).slice(0, 1024)],
      ['control characters', '\u0000\u0001\u001f\u007f x'.repeat(170).slice(0, 1024)],
    ];
    let worst = 0;
    for (const [name, query] of hostile) {
      const t = best([0, 1, 2].map(() => time(() => searchEntries(live, query, now))));
      const perThousand = (t / live.length) * 1000;
      worst = Math.max(worst, perThousand);
      console.log(`  hostile, ${name}: ${ms(t)}, ${ms(perThousand)} per 1,000 notes`);
    }
    console.log(`hostile queries: worst ${ms(worst)} per 1,000 notes (goal: under a frame, 16 ms)`);
  });

  it('list order', () => {
    // 5. The note list's order, for scale.
    const liveNotes = records.notes.filter((n) => n.trashedAt === null);
    const titles = createTitleRanks('en');
    const cold = time(() => orderNotes(liveNotes, { sort: 'title', pinnedFirst: true, titles }));
    const warm = best([0, 1, 2, 3, 4].map(() => time(() => orderNotes(liveNotes, { sort: 'title', pinnedFirst: true, titles }))));
    const byUpdate = best([0, 1, 2, 3, 4].map(() => time(() => orderNotes(liveNotes, { sort: 'updated', pinnedFirst: true }))));
    console.log(`list order of ${liveNotes.length} notes: by title ${ms(cold)} the first time, ${ms(warm)} after; by update ${ms(byUpdate)}`);
    void sink;
  });
});
