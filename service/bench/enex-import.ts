/**
 * ENEX import: a generated export of NOTES notes (default 5,000, each with one resource of
 * RESOURCE_KIB random bytes, about 200 MiB in all) imported by the service, against parsing the
 * same file with the streaming XML parser alone, in the same run. Prints per round the notes per
 * second of each, their ratio, and the service's peak memory growth (RSS sampled from /proc during
 * the import, over its RSS just before) and how many threads it added (its worker threads). The
 * baseline stays one thread, as a parser alone is. Two references beside it: writing the notes alone, and
 * the conversion alone (parsing with every note read into the schema and encoded, nothing written).
 * Usage: bench/service-enex-import.sh [notes] [resource KiB]; ROUNDS=n (default 1); SERVICE_NODE_ARGS.
 */
import { spawn, type ChildProcess } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { SaxesParser } from 'saxes';
import { startService as startInProcess } from '../src/service.js';
import { encodeDocument } from '../src/documents.js';
import { deriveColumns } from '../src/transfers/derive.js';
import { enmlDoc } from '../src/transfers/import/enex.js';
import { ImportWriter, type PreparedAttachment } from '../src/transfers/writer.js';

const NOTES = Number(process.argv[2] ?? process.env.NOTES ?? 5000);
const RESOURCE_KIB = Number(process.argv[3] ?? process.env.RESOURCE_KIB ?? 28);
const ROUNDS = Number(process.env.ROUNDS ?? 1);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'fq-enex-bench-'));

function makeEnex(file: string): number {
  const fd = fs.openSync(file, 'w');
  const put = (s: string) => fs.writeSync(fd, s);
  put('<?xml version="1.0" encoding="UTF-8"?>\n<en-export export-date="20240101T000000Z" application="bench" version="1">\n');
  const words = 'alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu'.split(' ');
  for (let i = 0; i < NOTES; i++) {
    const data = crypto.randomBytes(RESOURCE_KIB * 1024);
    const hash = crypto.createHash('md5').update(data).digest('hex');
    const text = Array.from({ length: 120 }, (_, k) => words[(i + k) % words.length]).join(' ');
    put(
      `<note><title>Note ${i}</title><content><![CDATA[<?xml version="1.0" encoding="UTF-8"?><en-note><div><b>Note ${i}</b></div>` +
        `<div>${text}</div><ul><li>one</li><li>two</li></ul><div><en-todo checked="false"/>task ${i}</div>` +
        `<en-media type="application/octet-stream" hash="${hash}"/></en-note>]]></content>` +
        `<created>20230101T000000Z</created><updated>20230102T000000Z</updated><tag>bench</tag><tag>t${i % 20}</tag>` +
        `<resource><data encoding="base64">${data.toString('base64').replace(/.{76}/g, '$&\n')}</data>` +
        `<mime>application/octet-stream</mime><resource-attributes><file-name>r${i}.bin</file-name></resource-attributes></resource></note>\n`,
    );
  }
  put('</en-export>\n');
  fs.closeSync(fd);
  return fs.statSync(file).size;
}

/** The baseline: the same parser over the same file, reading it the way the importer does. */
async function parseOnly(file: string): Promise<{ ms: number; cpuMs: number }> {
  const started = performance.now();
  const cpu = process.cpuUsage();
  const parser = new SaxesParser({ xmlns: false, position: false });
  let notes = 0;
  let chars = 0;
  parser.on('text', (t) => (chars += t.length));
  parser.on('cdata', (t) => (chars += t.length));
  parser.on('closetag', (tag) => {
    if (tag.name === 'note') notes++;
  });
  for await (const chunk of fs.createReadStream(file, { encoding: 'utf8', highWaterMark: 256 * 1024 })) parser.write(chunk as string);
  parser.close();
  if (notes !== NOTES) throw new Error(`parsed ${notes} notes`);
  const used = process.cpuUsage(cpu);
  return { ms: performance.now() - started, cpuMs: (used.user + used.system) / 1000 };
}

/**
 * What no way of writing can save: the same parse, each note's ENML read into the note schema,
 * encoded as its Yjs update and read back for its first version, and its derived fields, with
 * no resource decoded and nothing written.
 */
async function convertOnly(file: string): Promise<{ ms: number; cpuMs: number }> {
  const started = performance.now();
  const cpu = process.cpuUsage();
  const parser = new SaxesParser({ xmlns: false, position: false });
  let content: string[] | null = null;
  let notes = 0;
  const onText = (t: string) => content?.push(t);
  parser.on('cdata', onText);
  parser.on('opentag', (tag) => {
    if (tag.name === 'content') content = [];
  });
  parser.on('closetag', (tag) => {
    if (tag.name === 'content' && content) {
      const enml = content.join('');
      content = null;
      const media = new Map<string, PreparedAttachment>();
      for (const m of enml.matchAll(/<en-media\b[^>]*?\bhash="([0-9a-f]{32})"/g))
        media.set(m[1]!, { id: crypto.randomUUID(), blob: { sha256: '', md5: m[1]!, size: RESOURCE_KIB * 1024 }, mime: 'application/octet-stream', fileName: 'r.bin' });
      const doc = enmlDoc(enml, media);
      encodeDocument(doc);
      deriveColumns(doc);
    }
    if (tag.name === 'note') notes++;
  });
  for await (const chunk of fs.createReadStream(file, { encoding: 'utf8', highWaterMark: 256 * 1024 })) parser.write(chunk as string);
  parser.close();
  if (notes !== NOTES) throw new Error(`converted ${notes} notes`);
  const used = process.cpuUsage(cpu);
  return { ms: performance.now() - started, cpuMs: (used.user + used.system) / 1000 };
}

/** CPU time of a process so far (user and system), in milliseconds: steadier than wall time on a busy machine. */
function cpuOf(pid: number): number {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]!.split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
}

/**
 * The floor under any import by this service: the same number of notes written as rows, Yjs
 * documents, sync ops and history, with nothing read or parsed (in this process).
 */
async function writeOnly(): Promise<{ ms: number; cpuMs: number }> {
  const data = path.join(work, 'write-only');
  const svc = await startInProcess({
    dataDir: data, notesPort: 0, syncPort: 0, downloadsDir: path.join(data, 'dl'), confirmEmail: false,
    syncTokenTtlSeconds: 3600, keepaliveSeconds: 20, quiet: true,
  });
  try {
    const user = svc.app.accounts.createUser({ email: 'floor@example.test', name: 'Floor', passwordHash: null, confirmed: true });
    const writer = new ImportWriter(svc.app, crypto.randomUUID(), user.id);
    writer.useNewNotebook('floor');
    const words = 'alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu'.split(' ');
    const started = performance.now();
    const cpu = process.cpuUsage();
    for (let i = 0; i < NOTES; i += 16) {
      writer.group(() => {
        for (let k = i; k < Math.min(NOTES, i + 16); k++) {
          const text = Array.from({ length: 120 }, (_, w) => words[(k + w) % words.length]).join(' ');
          writer.addNote({
            id: crypto.randomUUID(), title: `Note ${k}`, tags: ['bench', `t${k % 20}`],
            doc: { type: 'doc', content: [
              { type: 'paragraph', content: [{ type: 'text', text: `Note ${k}`, marks: [{ type: 'bold' }] }] },
              { type: 'paragraph', content: [{ type: 'text', text }] },
              { type: 'bulletList', content: ['one', 'two'].map((t) => ({ type: 'listItem', content: [{ type: 'paragraph', content: [{ type: 'text', text: t }] }] })) },
              { type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: false }, content: [{ type: 'paragraph', content: [{ type: 'text', text: `task ${k}` }] }] }] },
            ] },
          });
        }
      });
      await new Promise((r) => setImmediate(r));
    }
    await new Promise((r) => setTimeout(r, 50));
    const used = process.cpuUsage(cpu);
    return { ms: performance.now() - started, cpuMs: (used.user + used.system) / 1000 };
  } finally {
    await svc.close();
    fs.rmSync(data, { recursive: true, force: true });
  }
}

/** Resident memory and thread count of a process. */
function statusOf(pid: number): { rss: number; threads: number } {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return { rss: Number(/VmRSS:\s+(\d+) kB/.exec(status)![1]) * 1024, threads: Number(/Threads:\s+(\d+)/.exec(status)![1]) };
}

async function startService(data: string): Promise<{ child: ChildProcess; notes: string }> {
  // SERVICE_NODE_ARGS: extra options for the service's node, e.g. --cpu-prof.
  const extra = (process.env.SERVICE_NODE_ARGS ?? '').split(' ').filter(Boolean);
  const child = spawn(process.execPath, [...extra, '--import', 'tsx', 'src/main.ts'], {
    env: { ...process.env, SERVICE_PORT: '0', SYNC_PORT: '0', SERVICE_DATA: data, SERVICE_QUIET: '1' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const first = await new Promise<string>((resolve) => createInterface({ input: child.stdout! }).once('line', resolve));
  return { child, notes: first.slice('notes: '.length) };
}

async function importOnce(file: string, size: number): Promise<{ ms: number; cpuMs: number; growth: number; threads: number; slowest: number }> {
  const data = path.join(work, `svc-${crypto.randomUUID()}`);
  const { child, notes: base } = await startService(data);
  try {
    const signUp = await fetch(`${base}/auth/sign-up`, {
      method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email: `bench-${crypto.randomUUID()}@example.test`, password: 'bench password', name: 'Bench', native: true }),
    });
    const { token } = (await signUp.json()) as { token: string };
    const call = async (method: string, p: string, body?: unknown) => {
      const res = await fetch(base + p, { method, headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
      return (await res.json()) as Record<string, unknown>;
    };
    const grant = (await call('POST', '/api/transfers/upload-url', { size, file_name: 'bench.enex' })) as { upload_url: string; input_key: string };
    const put = await fetch(base + grant.upload_url, {
      method: 'PUT', headers: { authorization: `Bearer ${token}`, 'content-length': String(size) },
      body: fs.createReadStream(file) as unknown as BodyInit, duplex: 'half',
    } as RequestInit);
    if (put.status !== 200) throw new Error(`upload: ${put.status}`);
    await new Promise((r) => setTimeout(r, 500));
    const before = statusOf(child.pid!);
    let peak = before.rss;
    let threads = before.threads;
    const sampler = setInterval(() => {
      const now = statusOf(child.pid!);
      peak = Math.max(peak, now.rss);
      threads = Math.max(threads, now.threads);
    }, 25);
    const started = performance.now();
    const cpuBefore = cpuOf(child.pid!);
    const { transfer } = (await call('POST', '/api/transfers', { kind: 'import_enex', input_key: grant.input_key, scope: { file_name: 'bench.enex' } })) as { transfer: { id: string } };
    let status = 'queued';
    let stats: Record<string, unknown> = {};
    // The service answers other requests meanwhile: the slowest answer to this poll shows how well.
    let slowest = 0;
    while (status === 'queued' || status === 'running') {
      await new Promise((r) => setTimeout(r, 50));
      const asked = performance.now();
      const t = (await call('GET', `/api/transfers/${transfer.id}`)).transfer as { status: string; stats: Record<string, unknown> };
      slowest = Math.max(slowest, performance.now() - asked);
      status = t.status;
      stats = t.stats;
    }
    const ms = performance.now() - started;
    const cpuMs = cpuOf(child.pid!) - cpuBefore;
    clearInterval(sampler);
    if (status !== 'done' || stats.notes !== NOTES) throw new Error(`import ${status}: ${JSON.stringify(stats).slice(0, 300)}`);
    // Each worker thread of the import is one more thread of the process.
    return { ms, cpuMs, growth: peak - before.rss, threads: threads - before.threads, slowest };
  } finally {
    await new Promise<void>((resolve) => {
      child.once('exit', () => resolve());
      child.kill('SIGTERM');
    });
    fs.rmSync(data, { recursive: true, force: true });
  }
}

const mib = (n: number) => (n / 1024 / 1024).toFixed(1);
try {
  const file = path.join(work, 'bench.enex');
  const size = makeEnex(file);
  console.log(`ENEX of ${NOTES} notes, ${mib(size)} MiB; ${os.availableParallelism()} cores available`);
  const ratios: number[] = [];
  for (let round = 1; round <= ROUNDS; round++) {
    const parse = await parseOnly(file);
    const convert = await convertOnly(file);
    const floor = await writeOnly();
    const load = os.loadavg()[0]!;
    const service = await importOnce(file, size);
    const loadAfter = os.loadavg()[0]!;
    const ratio = service.ms / parse.ms;
    ratios.push(ratio);
    console.log(
      `round ${round}: parser alone ${(NOTES / (parse.ms / 1000)).toFixed(0)} notes/s (${(parse.ms / 1000).toFixed(2)} s, CPU ${(parse.cpuMs / 1000).toFixed(2)} s); ` +
        `service import ${(NOTES / (service.ms / 1000)).toFixed(0)} notes/s (${(service.ms / 1000).toFixed(2)} s, CPU ${(service.cpuMs / 1000).toFixed(2)} s); ` +
        `ratio ${ratio.toFixed(2)} (CPU of all its threads ${(service.cpuMs / parse.cpuMs).toFixed(2)}); peak RSS growth ${mib(service.growth)} MiB; ` +
        `${service.threads} threads more than before it; slowest answer meanwhile ${service.slowest.toFixed(0)} ms`,
    );
    console.log(
      `  floor: writing the notes alone ${(NOTES / (floor.ms / 1000)).toFixed(0)} notes/s (${(floor.ms / 1000).toFixed(2)} s, CPU ${(floor.cpuMs / 1000).toFixed(2)} s), ` +
        `${(floor.ms / parse.ms).toFixed(2)}× the parser alone (CPU ${(floor.cpuMs / parse.cpuMs).toFixed(2)}×)`,
    );
    console.log(
      `  conversion: parsing with each note read into the schema and encoded, nothing written, ${(NOTES / (convert.ms / 1000)).toFixed(0)} notes/s ` +
        `(${(convert.ms / 1000).toFixed(2)} s, CPU ${(convert.cpuMs / 1000).toFixed(2)} s), ${(convert.ms / parse.ms).toFixed(2)}× the parser alone (CPU ${(convert.cpuMs / parse.cpuMs).toFixed(2)}×)`,
    );
    console.log(`  load average (1 min) ${load.toFixed(2)} before the import, ${loadAfter.toFixed(2)} after`);
  }
  ratios.sort((a, b) => a - b);
  const mid = ratios.length / 2;
  const median = ratios.length % 2 === 1 ? ratios[Math.floor(mid)]! : (ratios[mid - 1]! + ratios[mid]!) / 2;
  console.log(`median ratio ${median.toFixed(2)} (goal ≤ 3); peak memory goal ≤ 256 MiB`);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
