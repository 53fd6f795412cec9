/**
 * Upload throughput: 5,000 writes in transactions of 50, sent one after another as the app's
 * connector sends them, to each service given (a folder with the service's src/). The services
 * take turns every few transactions, so that they share the machine's ups and downs; prints the
 * median writes per second of each over the rounds and the ratios to the first.
 * Usage: bench/service-upload.sh [base commit] (it prepares the folders).
 *        node --import tsx bench/upload.ts NAME=DIR [NAME=DIR ...]
 * Environment: ROUNDS, WRITES, SERVICE_NODE_ARGS (options for the services' node).
 */
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

const WRITES = Number(process.env.WRITES ?? 5000);
const PER_TRANSACTION = 50;
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const WARMUP = 5;
/** Transactions sent to one service before the next takes its turn. */
const SLICE = 5;

interface Variant {
  name: string;
  dir: string;
  rates: number[];
}

async function startService(dir: string, data: string): Promise<{ notes: string; stop(): Promise<void> }> {
  // SERVICE_NODE_ARGS: extra options for the services' node, e.g. --cpu-prof.
  const extra = (process.env.SERVICE_NODE_ARGS ?? '').split(' ').filter(Boolean);
  const child = spawn(process.execPath, [...extra, '--import', 'tsx', 'src/main.ts'], {
    cwd: dir,
    env: { ...process.env, SERVICE_PORT: '0', SYNC_PORT: '0', SERVICE_DATA: data, SERVICE_QUIET: '1' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr!.on('data', (chunk: Buffer) => (stderr = (stderr + chunk.toString()).slice(-4000)));
  const lines: string[] = [];
  await new Promise<void>((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`service in ${dir} exited with ${code}:\n${stderr}`)));
    createInterface({ input: child.stdout! }).on('line', (line) => {
      lines.push(line);
      if (lines.length === 2) resolve();
    });
  });
  child.removeAllListeners('exit');
  return {
    notes: lines[0]!.slice('notes: '.length),
    stop: () =>
      new Promise((resolve) => {
        child.once('exit', () => resolve());
        child.kill('SIGTERM');
      }),
  };
}

const text = 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor. ';

/** The writes of a busy stretch of work: new notes with their document updates and tags, and renames. */
function transactions(user: string, notebook: string, tag: string, count: number): unknown[][] {
  const now = new Date().toISOString();
  const out: unknown[][] = [];
  const earlier: string[] = [];
  for (let t = 0; t < count; t++) {
    const ops: unknown[] = [];
    for (let i = 0; i < 10; i++) {
      const id = crypto.randomUUID();
      ops.push({
        op: 'PUT', type: 'notes', id,
        data: {
          owner_id: user, notebook_id: notebook, title: `Note ${t}.${i}`, snippet: text.slice(0, 60), plain_text: text,
          content_bytes: 80, word_count: 12, char_count: 80, has_todo_open: 0, has_todo_done: 0, has_encrypted: 0,
          source: 'app', is_template: 0, created_by: user, updated_by: user, created_at: now, updated_at: now,
        },
      });
      for (let u = 0; u < 2; u++)
        ops.push({
          op: 'PUT', type: 'note_updates', id: crypto.randomUUID(),
          data: { note_id: id, owner_id: user, update_b64: Buffer.from(text.repeat(2)).toString('base64'), created_by: user, created_at: now },
        });
      ops.push({ op: 'PUT', type: 'note_tags', id: crypto.randomUUID(), data: { note_id: id, tag_id: tag, owner_id: user } });
      const renamed = earlier[Math.floor(Math.random() * earlier.length)] ?? id;
      ops.push({ op: 'PATCH', type: 'notes', id: renamed, data: { title: `Renamed ${t}.${i}`, updated_at: now } });
      earlier.push(id);
    }
    out.push(ops);
  }
  return out;
}

async function call(base: string, token: string, method: string, p: string, body?: unknown): Promise<Record<string, unknown>> {
  const res = await fetch(base + p, {
    method,
    headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = (await res.json()) as Record<string, unknown>;
  if (!res.ok) throw new Error(`${p}: ${res.status} ${JSON.stringify(json)}`);
  return json;
}

interface Running {
  variant: Variant;
  send(ops: unknown[]): Promise<void>;
  transactions: unknown[][];
  ms: number;
  stop(): Promise<void>;
}

/** A fresh service with an account, a device, a tag, and the transactions to send. */
async function prepare(v: Variant): Promise<Running> {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), `fq-upload-${v.name}-`));
  const svc = await startService(v.dir, data);
  const signUp = await fetch(`${svc.notes}/auth/sign-up`, {
    method: 'POST', headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email: 'bench@example.test', password: 'bench-password', name: 'Bench', native: true }),
  });
  const { token, user } = (await signUp.json()) as { token: string; user: { id: string } };
  const device = crypto.randomUUID();
  await call(svc.notes, token, 'POST', '/api/devices', { id: device, name: 'Bench', platform: 'linux' });
  const tag = crypto.randomUUID();
  await call(svc.notes, token, 'POST', '/api/sync/upload', { ops: [{ op: 'PUT', type: 'tags', id: tag, data: { name: 'bench' } }] });
  const notebook = await findDefaultNotebook(data, user.id);
  const client = crypto.randomUUID();
  let n = 0;
  const running: Running = {
    variant: v,
    transactions: transactions(user.id, notebook, tag, WARMUP + WRITES / PER_TRANSACTION),
    ms: 0,
    async send(ops) {
      n += 1;
      const answer = await call(svc.notes, token, 'POST', '/api/sync/upload', { ops, device, upload_id: `${client}:${n}` });
      if ((answer.rejected as unknown[]).length > 0) throw new Error(`refused: ${JSON.stringify(answer.rejected).slice(0, 300)}`);
    },
    async stop() {
      await svc.stop();
      fs.rmSync(data, { recursive: true, force: true });
    },
  };
  for (const ops of running.transactions.splice(0, WARMUP)) await running.send(ops);
  return running;
}

/**
 * One round: every service gets the same work, in slices of a few transactions that take turns,
 * so that a busy moment of the machine falls on all of them alike.
 */
async function round(variants: Variant[], r: number): Promise<void> {
  const running: Running[] = [];
  try {
    for (const v of variants) running.push(await prepare(v));
    for (let slice = 0; running[0]!.transactions.length > 0; slice++) {
      for (let i = 0; i < running.length; i++) {
        const x = running[(slice + r + i) % running.length]!;
        const started = performance.now();
        for (const ops of x.transactions.splice(0, SLICE)) await x.send(ops);
        x.ms += performance.now() - started;
      }
    }
    for (const x of running) {
      const rate = (WRITES / x.ms) * 1000;
      x.variant.rates.push(rate);
      console.log(`round ${r + 1} ${x.variant.name}: ${Math.round(rate)} writes/s`);
    }
  } finally {
    for (const x of running) await x.stop();
  }
}

async function findDefaultNotebook(data: string, userId: string): Promise<string> {
  const { default: Database } = await import('better-sqlite3');
  const db = new Database(path.join(data, 'service.db'), { readonly: true });
  try {
    return (db.prepare('SELECT id FROM notebooks WHERE owner_id = ? AND is_default = 1').get(userId) as { id: string }).id;
  } finally {
    db.close();
  }
}

function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 === 1 ? s[(s.length - 1) / 2]! : (s[s.length / 2 - 1]! + s[s.length / 2]!) / 2;
}

async function main(): Promise<void> {
  const variants: Variant[] = process.argv.slice(2).map((arg) => {
    const [name, dir] = arg.split('=') as [string, string];
    return { name, dir: path.resolve(dir), rates: [] };
  });
  if (variants.length === 0) throw new Error('usage: upload.ts NAME=DIR [NAME=DIR ...]');
  console.log(`${WRITES} writes in transactions of ${PER_TRANSACTION}, ${ROUNDS} rounds, turns of ${SLICE} transactions`);
  for (let r = 0; r < ROUNDS; r++) await round(variants, r);
  const base = median(variants[0]!.rates);
  for (const v of variants) {
    const m = median(v.rates);
    console.log(`${v.name}: median ${Math.round(m)} writes/s, ratio to ${variants[0]!.name} ${(m / base).toFixed(3)}`);
  }
  console.log(`load average at the end: ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
}

await main();
