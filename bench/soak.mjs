// A soak of the development host: for a given time, 64 connections at once send a mix of
// proxied requests (JSON reads of many sizes, uploads, file downloads), web UI files (pages,
// scripts, the application-page fallback) and offline lookups (whole cached attachments and
// ranges of them, the offline status) through the host to a local upstream. Reports the
// resident memory of the host after the warm-up and at the end, and every error answer the
// upstream did not cause. The upstream marks its own errors in the body, so the two can be told
// apart. Usage: node bench/soak.mjs DEVHOST SECONDS
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { once } from 'node:events';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const [devhost, secondsText] = process.argv.slice(2);
const seconds = Number(secondsText ?? 600);
const connections = 64;
const warmUpSeconds = Math.min(60, seconds / 5);
const upstreamMarker = '"error":"upstream says no"';

// --- the upstream: answers as a service would, fails now and then on purpose -----------------
const attachments = [1_000, 40_000, 700_000, 3_000_000].map((size, i) => {
  const bytes = randomBytes(size);
  return {
    id: `${String(i).padStart(8, '0')}-5a0a-4000-8000-000000000000`,
    bytes,
    sha: createHash('sha256').update(bytes).digest('hex'),
  };
});
const jsonBodies = [10, 1_000, 20_000, 200_000].map((n) => JSON.stringify({ items: 'x'.repeat(n) }));
let upstreamCount = 0;
const upstream = http.createServer((req, res) => {
  upstreamCount += 1;
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const url = new URL(req.url, 'http://upstream');
    if (url.searchParams.get('fail') === '1') {
      res.writeHead(500, { 'content-type': 'application/json' }).end(`{${upstreamMarker}}`);
      return;
    }
    const attachment = attachments.find((a) => url.pathname === `/api/attachments/${a.id}/raw`);
    if (attachment) {
      res.writeHead(200, { 'content-type': 'application/octet-stream' }).end(attachment.bytes);
    } else if (url.pathname === '/api/sync/upload') {
      const size = chunks.reduce((n, c) => n + c.length, 0);
      res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify({ received: size }));
    } else if (url.pathname.startsWith('/files/')) {
      res.writeHead(200, { 'content-type': 'application/octet-stream' }).end(attachments[2].bytes);
    } else {
      const body = jsonBodies[Number(url.searchParams.get('size') ?? 0) % jsonBodies.length];
      res.writeHead(200, { 'content-type': 'application/json' }).end(body);
    }
  });
});
upstream.keepAliveTimeout = 60_000;
upstream.listen(0, '127.0.0.1');
await once(upstream, 'listening');
const upstreamUrl = `http://127.0.0.1:${upstream.address().port}`;

// --- the host ------------------------------------------------------------------------------------
const folders = mkdtempSync(join(tmpdir(), 'fq-soak-'));
// The update check would call out to the real download site: not within the soak.
const host = spawn(devhost, ['--update-first-check-ms', String(10 * 24 * 3600 * 1000)], {
  env: { ...process.env, NOTES_SERVER: upstreamUrl, NOTES_SYNC: 'https://127.0.0.1:9',
         XDG_DATA_HOME: join(folders, 'data'), XDG_CACHE_HOME: join(folders, 'cache') },
  stdio: ['ignore', 'pipe', 'inherit'],
});
const [address] = await once(createInterface({ input: host.stdout }), 'line');
const hostUrl = new URL(address);
const key = hostUrl.searchParams.get('key');
const agent = new http.Agent({ keepAlive: true, maxSockets: connections });
const headers = { host: hostUrl.host, cookie: `fq_devhost_${hostUrl.port}=${key}` };

function call(method, path, { body, extra } = {}) {
  return new Promise((resolve) => {
    const req = http.request(
      { host: '127.0.0.1', port: hostUrl.port, method, path, agent, headers: { ...headers, ...extra } },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
        res.on('error', (e) => resolve({ status: 0, headers: {}, body: Buffer.from(String(e)) }));
      },
    );
    req.on('error', (e) => resolve({ status: 0, headers: {}, body: Buffer.from(String(e)) }));
    req.end(body);
  });
}

function rss() {
  const status = readFileSync(`/proc/${host.pid}/status`, 'utf8');
  return Number(status.match(/^VmRSS:\s+(\d+)/m)[1]) / 1024;
}

// The attachments are kept offline before the soak, so lookups answer from disk.
const list = { files: attachments.map((a) => ({ id: a.id, sha256: a.sha, mime: 'application/pdf', size: a.bytes.length })) };
await call('POST', '/_shell/offline', { body: JSON.stringify(list) });
for (let i = 0; ; i += 1) {
  const status = JSON.parse((await call('GET', '/_shell/offline')).body);
  if (status.ready === attachments.length) break;
  if (i > 600) throw new Error(`the attachments did not arrive: ${JSON.stringify(status)}`);
  await new Promise((r) => setTimeout(r, 100));
}

const page = readFileSync(new URL('../webui/dist/index.html', import.meta.url), 'utf8');
const scripts = [...page.matchAll(/(?:src|href)="(\/assets\/[^"]+)"/g)].map((m) => m[1]);
if (scripts.length === 0) throw new Error('no asset named in webui/dist/index.html');

// --- the mix -------------------------------------------------------------------------------------
const kinds = [
  ['proxied read', 30, (n) => ['GET', `/api/notes?size=${n}`]],
  ['proxied failure', 2, (n) => ['GET', `/api/notes?fail=1&n=${n}`]],
  ['proxied upload', 6, (n) => ['POST', '/api/sync/upload', { body: 'u'.repeat(1 + (n % 50_000)), extra: { 'content-type': 'application/json' } }]],
  ['proxied file', 2, (n) => ['GET', `/files/export-${n % 7}.pdf`]],
  ['page', 10, (n) => ['GET', ['/', '/notes', `/notes/${n}`, '/settings/profile'][n % 4]]],
  ['web UI file', 20, (n) => ['GET', scripts[n % scripts.length]]],
  ['offline whole', 15, (n) => ['GET', `/api/attachments/${attachments[n % attachments.length].id}/raw`]],
  ['offline range', 10, (n) => ['GET', `/api/attachments/${attachments[n % attachments.length].id}/raw`, { extra: { range: `bytes=${n % 900}-${(n % 900) + 4095}` } }]],
  ['offline status', 5, () => ['GET', '/_shell/offline']],
];
const weights = kinds.reduce((n, k) => n + k[1], 0);
const counts = Object.fromEntries(kinds.map(([name]) => [name, { sent: 0, upstreamErrors: 0, shellErrors: 0 }]));
const shellErrors = [];

function pick() {
  let roll = Math.floor(Math.random() * weights);
  for (const kind of kinds) {
    if (roll < kind[1]) return kind;
    roll -= kind[1];
  }
  return kinds[0];
}

function judge(name, answer) {
  const entry = counts[name];
  entry.sent += 1;
  const ok = answer.status >= 200 && answer.status < 300;
  if (ok) {
    if (name.startsWith('offline ') && name !== 'offline status' && answer.headers['x-notes-cache'] !== 'hit') {
      entry.shellErrors += 1;
      shellErrors.push(`${name}: not from the cache`);
    }
    return;
  }
  if (answer.body.toString().includes(upstreamMarker)) entry.upstreamErrors += 1;
  else {
    entry.shellErrors += 1;
    if (shellErrors.length < 20) shellErrors.push(`${name}: ${answer.status} ${answer.body.toString().slice(0, 200)}`);
  }
}

const started = Date.now();
const deadline = started + seconds * 1000;
const samples = [];
let counter = 0;
const sampler = setInterval(() => samples.push({ at: (Date.now() - started) / 1000, mib: rss() }), 5000);
samples.push({ at: 0, mib: rss() });

async function worker() {
  while (Date.now() < deadline) {
    const n = counter++;
    const [name, , make] = pick();
    const [method, path, options] = make(n);
    judge(name, await call(method, path, options));
  }
}
await Promise.all(Array.from({ length: connections }, worker));
clearInterval(sampler);
samples.push({ at: (Date.now() - started) / 1000, mib: rss() });

host.kill('SIGTERM');
await once(host, 'exit');
upstream.close();
agent.destroy();
rmSync(folders, { recursive: true, force: true });

// --- the figures ---------------------------------------------------------------------------------
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const afterWarmUp = samples.filter((s) => s.at >= warmUpSeconds);
const warm = median(samples.filter((s) => s.at >= warmUpSeconds && s.at < warmUpSeconds + 60).map((s) => s.mib));
const last = median(samples.filter((s) => s.at >= seconds - 60).map((s) => s.mib));
const peak = Math.max(...afterWarmUp.map((s) => s.mib));
const total = Object.values(counts).reduce((n, c) => n + c.sent, 0);
const elapsed = (Date.now() - started) / 1000;
console.log(`soak: ${elapsed.toFixed(0)} s, ${connections} connections, ${total} requests (${(total / elapsed).toFixed(0)}/s), upstream saw ${upstreamCount}`);
for (const [name, c] of Object.entries(counts))
  console.log(`  ${name.padEnd(16)} ${String(c.sent).padStart(9)} sent, ${c.upstreamErrors} upstream errors, ${c.shellErrors} other errors`);
console.log(`resident memory: ${samples[0].mib.toFixed(1)} MiB at start, ${warm.toFixed(1)} MiB after warm-up (${warmUpSeconds} s), ` +
  `${last.toFixed(1)} MiB in the last minute, peak ${peak.toFixed(1)} MiB; growth ${(last - warm).toFixed(1)} MiB (limit 5)`);
console.log(`memory samples (s:MiB): ${samples.map((s) => `${s.at.toFixed(0)}:${s.mib.toFixed(1)}`).join(' ')}`);
const errors = Object.values(counts).reduce((n, c) => n + c.shellErrors, 0);
for (const e of shellErrors) console.log(`  error: ${e}`);
const clean = errors === 0 && last - warm <= 5;
console.log(clean ? 'soak: clean' : 'soak: FAILED');
process.exit(clean ? 0 : 1);
