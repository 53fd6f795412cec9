// Uploading a large file from the page through the development host to the reference service
// (not a test; prints the figures): the page's PUT of an ArrayBuffer with progress, as the app
// sends a file, against curl -T of a file of the same size to the same service address, in the
// same run, medians of alternating rounds; curl -T through the host shows the host's own share.
// Also the peak growth of the renderer's memory while the page hashes and sends the file, against
// the file's size: the app's way (hashed a piece at a time in a worker, read whole only for the
// PUT), the earlier way (read whole, hashed by crypto.subtle) and a bare page that only reads the
// file and PUTs it (the floor); and the time to hash the file both ways.
// BENCH_UPLOAD_MIB (default 100), BENCH_ROUNDS (default 3).
import { spawnSync } from 'node:child_process';
import { randomBytes, createHash } from 'node:crypto';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { it } from 'vitest';
import { HASH_PIECE } from '../src/files/sha256';
import { createNote, PASSWORD, signUp } from './app';
import { median, rendererMemory } from './figures';
import { openPlainPage, type PlainPage } from './plainChromium';
import { newEmail } from './service';
import { startStack } from './stack';

const SIZE = Number(process.env.BENCH_UPLOAD_MIB ?? 100) * 1024 * 1024;
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3);
const hashWasm = readFileSync(createRequire(import.meta.url).resolve('hash-wasm/dist/sha256.umd.min.js'), 'utf8');

it('measures a large upload through the host', async () => {
  const stack = await startStack();
  const file = path.join(tmpdir(), `fq-upload-${process.pid}.bin`);
  let plain: PlainPage | undefined;
  const sinkServer = createServer((req, res) => {
    const cors = { 'access-control-allow-origin': '*', 'access-control-allow-methods': 'PUT', 'access-control-allow-headers': 'content-type' };
    if (req.method === 'OPTIONS') return void res.writeHead(204, cors).end();
    req.on('data', () => {});
    req.on('end', () => res.writeHead(200, cors).end());
  });
  await new Promise<void>((resolve) => sinkServer.listen(0, '127.0.0.1', resolve));
  const sinkUrl = `http://127.0.0.1:${(sinkServer.address() as AddressInfo).port}/sink`;
  try {
    const device = await stack.device();
    const { page, origin } = device;
    const email = newEmail('upload-bench');
    await signUp(page, origin, email, 'Bench');
    // A note holds at most 200 MB with its files: each upload goes to a note of its own.
    let notes = 0;
    const freshNote = async () => {
      const id = await createNote(page, `Upload bench ${++notes}`);
      // The indicator may still say "Synced" from before the note: ask the service for it.
      const deadline = Date.now() + 60_000;
      while ((await fetch(`${stack.notes}/api/notes/${id}/versions`, { headers: { cookie } })).status !== 200) {
        if (Date.now() > deadline) throw new Error(`note ${id} never reached the service`);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      return id;
    };

    const signedIn = await fetch(`${stack.notes}/auth/sign-in`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email, password: PASSWORD }),
    });
    const cookie = signedIn.headers.getSetCookie().find((c) => c.startsWith('fq_session='))!.split(';')[0]!;

    // The measured page is a plain one of the host's origin in a browser without a driver's
    // network instrumentation (see plainChromium.ts); the host holds the session, as for the app.
    // It hashes and sends the file's bytes the way the app does (fileType.ts, putBytes.ts).
    const hostCookie = (await device.context.cookies(origin)).find((c) => c.name.startsWith('fq_devhost_'))!;
    const keyCookie = `${hostCookie.name}=${hostCookie.value}`;
    const key = hostCookie.value;
    plain = await openPlainPage();
    await plain.goto(`${origin}/favicon.svg?key=${key}`);
    const measured = plain;
    // The app's hash worker (sha256.worker.ts), here from a blob of the same library and loop.
    const worker = `${hashWasm};
      self.onmessage = async (event) => {
        const blob = event.data;
        const hasher = await hashwasm.createSHA256();
        for (let at = 0; at < blob.size; at += ${HASH_PIECE}) hasher.update(new Uint8Array(await blob.slice(at, at + ${HASH_PIECE}).arrayBuffer()));
        self.postMessage(hasher.digest('hex'));
      };`;
    await measured.evaluate(`window.benchHashWorker = URL.createObjectURL(new Blob([${JSON.stringify(worker)}], { type: 'text/javascript' })); void 0`);
    // The file, as a chosen one is: a blob the page reads when it adds it. Made before the
    // measured part, as the user's file exists before the app reads it.
    const makeFile = (round: number) =>
      measured.evaluate<void>(`(() => {
        const bytes = new Uint8Array(${SIZE});
        for (let at = 0; at < bytes.length; at += 65536) crypto.getRandomValues(bytes.subarray(at, Math.min(bytes.length, at + 65536)));
        bytes[0] = ${round}; // fresh bytes each round, so the service never already holds them
        window.benchFile = new Blob([bytes], { type: 'application/octet-stream' });
      })()`).then(() => measured.evaluate('globalThis.gc?.()'));
    const hashPieces = `(async (blob) => {
      const worker = new Worker(window.benchHashWorker);
      try {
        return await new Promise((resolve, reject) => {
          worker.onmessage = (event) => resolve(event.data);
          worker.onerror = (event) => reject(new Error('hash worker: ' + event.message));
          worker.postMessage(blob);
        });
      } finally {
        worker.terminate();
      }
    })`;
    const hashWhole = `(async (blob) => {
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await blob.arrayBuffer()));
      return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
    })`;
    // The app's path: hash a piece at a time, register, then read the bytes and send them with
    // progress.
    const send = (target: string) =>
      `new Promise((resolve, reject) => {
        const xhr = new XMLHttpRequest();
        xhr.open('PUT', ${target});
        xhr.setRequestHeader('content-type', 'application/octet-stream');
        xhr.upload.onprogress = () => {};
        xhr.onload = () => resolve(xhr.status);
        xhr.onerror = () => reject(new Error('upload failed'));
        xhr.send(body);
      })`;
    const presign = (noteId: string) => `fetch('/api/attachments/presign', {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify({ note_id: ${JSON.stringify(noteId)}, sha256: hex, size: window.benchFile.size, mime: 'application/octet-stream', file_name: 'big.bin' }),
        }).then(async (answer) => {
          if (!answer.ok) throw new Error('presign: ' + answer.status + ' ' + (await answer.text()));
          return (await answer.json()).upload_url;
        })`;
    // Returns the PUT's time.
    const appUpload = (noteId: string) => `(async () => {
        const hex = await ${hashPieces}(window.benchFile);
        const upload_url = await ${presign(noteId)};
        const body = await window.benchFile.arrayBuffer();
        const started = performance.now();
        const status = await ${send('upload_url')};
        delete window.benchFile;
        if (status !== 200) throw new Error('status ' + status);
        return performance.now() - started;
      })()`;
    const earlierUpload = (noteId: string) => `(async () => {
        const body = await window.benchFile.arrayBuffer();
        const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', body));
        const hex = [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
        const upload_url = await ${presign(noteId)};
        const status = await ${send('upload_url')};
        delete window.benchFile;
        if (status !== 200) throw new Error('status ' + status);
      })()`;
    const viaPage = async (round: number) => {
      const noteId = await freshNote();
      await makeFile(round);
      return measured.evaluate<number>(appUpload(noteId));
    };
    // The browser's own ceiling: the same PUT to a loopback server that only counts the bytes.
    const viaPageToSink = async (round: number) => {
      await makeFile(round);
      return measured.evaluate<number>(`(async () => {
        const body = await window.benchFile.arrayBuffer();
        delete window.benchFile;
        const started = performance.now();
        const status = await ${send(JSON.stringify(sinkUrl))};
        if (status !== 200) throw new Error('status ' + status);
        return performance.now() - started;
      })()`);
    };

    // The same curl -T sent to the host's address, with the browser's key cookie: the host's own
    // share of the time, without the page's.
    const hostUrl = new URL(origin);
    const viaCurl = async (throughHost = false) => {
      const noteId = await freshNote();
      const bytes = randomBytes(SIZE);
      writeFileSync(file, bytes);
      const sha256 = createHash('sha256').update(bytes).digest('hex');
      const presign = await fetch(`${stack.notes}/api/attachments/presign`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', cookie },
        body: JSON.stringify({ note_id: noteId, sha256, size: SIZE, mime: 'application/octet-stream', file_name: 'big.bin' }),
      });
      const answer = (await presign.json()) as { upload_url?: string };
      if (!answer.upload_url) throw new Error(`presign: ${presign.status} ${JSON.stringify(answer)}`);
      const { upload_url } = answer;
      const started = performance.now();
      const target = throughHost
        ? ['--resolve', `${hostUrl.hostname}:${hostUrl.port}:127.0.0.1`, '-H', `cookie: ${keyCookie}`, `${origin}${upload_url}`]
        : [`${stack.notes}${upload_url}`];
      const run = spawnSync('curl', ['-sS', '-f', '-o', '/dev/null', '-T', file, '-H', 'content-type: application/octet-stream', ...target]);
      if (run.status !== 0) throw new Error(`curl: ${run.stderr.toString()}`);
      return performance.now() - started;
    };

    await viaPage(200);
    await viaPageToSink(201);
    await viaCurl();
    const pages: number[] = [];
    const curls: number[] = [];
    const hostCurls: number[] = [];
    const sinks: number[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      sinks.push(await viaPageToSink(100 + i));
      pages.push(await viaPage(i));
      curls.push(await viaCurl());
      hostCurls.push(await viaCurl(true));
    }
    // The time to hash the file, reading it included, both ways.
    const hashTimes = { whole: [] as number[], pieces: [] as number[] };
    for (let i = 0; i < ROUNDS; i++) {
      await makeFile(150 + i);
      const [whole, pieces] = await measured.evaluate<[number, number]>(`(async () => {
        let started = performance.now();
        const a = await ${hashWhole}(window.benchFile);
        const whole = performance.now() - started;
        started = performance.now();
        const b = await ${hashPieces}(window.benchFile);
        const pieces = performance.now() - started;
        if (a !== b) throw new Error('the digests differ');
        return [whole, pieces];
      })()`);
      hashTimes.whole.push(whole);
      hashTimes.pieces.push(pieces);
    }

    // Peak memory growth of each way, alternating, each from a fresh file and a collected heap.
    const memory = rendererMemory(measured.pid);
    const growth = { app: [] as number[], earlier: [] as number[], bare: [] as number[] };
    const hashGrowth = { whole: [] as number[], pieces: [] as number[] };
    for (let i = 0; i < ROUNDS; i++) {
      // While the file is hashed alone: what adding a file holds before its upload starts.
      await makeFile(280 + i);
      hashGrowth.whole.push(await memory.peakGrowthDuring(() => measured.evaluate(`${hashWhole}(window.benchFile)`)));
      await makeFile(290 + i);
      hashGrowth.pieces.push(await memory.peakGrowthDuring(() => measured.evaluate(`${hashPieces}(window.benchFile)`)));
      let noteId = await freshNote();
      await makeFile(250 + i);
      growth.app.push(await memory.peakGrowthDuring(() => measured.evaluate(appUpload(noteId))));
      noteId = await freshNote();
      await makeFile(260 + i);
      growth.earlier.push(await memory.peakGrowthDuring(() => measured.evaluate(earlierUpload(noteId))));
      await makeFile(270 + i);
      growth.bare.push(
        await memory.peakGrowthDuring(() =>
          measured.evaluate(`(async () => {
            const body = await window.benchFile.arrayBuffer();
            await ${send(JSON.stringify(sinkUrl))};
            delete window.benchFile;
          })()`),
        ),
      );
    }

    const mib = (n: number) => (n / 1048576).toFixed(1);
    const through = median(pages);
    const curl = median(curls);
    const hostCurl = median(hostCurls);
    const sink = median(sinks);
    console.log(
      [
        `file: ${mib(SIZE)} MiB`,
        `page PUT through the host: median ${through.toFixed(0)} ms (${pages.map((v) => v.toFixed(0)).join(' ')})`,
        `curl -T to the service: median ${curl.toFixed(0)} ms (${curls.map((v) => v.toFixed(0)).join(' ')})`,
        `curl -T through the host: median ${hostCurl.toFixed(0)} ms (${hostCurls.map((v) => v.toFixed(0)).join(' ')})`,
        `page PUT to a bare loopback sink (the browser's own ceiling): median ${sink.toFixed(0)} ms (${sinks.map((v) => v.toFixed(0)).join(' ')})`,
        `throughput ratio page / curl: ${(curl / through).toFixed(2)} (goal >= 0.6)`,
        `ceiling of that ratio in this browser, sink page PUT / curl: ${(curl / sink).toFixed(2)}`,
        `page through the host / page to the sink: ${(sink / through).toFixed(2)}`,
        `time to hash the file, reading it included: whole buffer by crypto.subtle median ${median(hashTimes.whole).toFixed(0)} ms (${hashTimes.whole.map((v) => v.toFixed(0)).join(' ')}), ${HASH_PIECE / 1048576} MiB pieces by hash-wasm in a worker median ${median(hashTimes.pieces).toFixed(0)} ms (${hashTimes.pieces.map((v) => v.toFixed(0)).join(' ')})`,
        `renderer memory growth while hashing alone: whole buffer by crypto.subtle median ${(median(hashGrowth.whole) / SIZE).toFixed(2)} x the file (${hashGrowth.whole.map((v) => (v / SIZE).toFixed(2)).join(' ')}), pieces in a worker median ${(median(hashGrowth.pieces) / SIZE).toFixed(2)} x (${hashGrowth.pieces.map((v) => (v / SIZE).toFixed(2)).join(' ')})`,
        ...(['app', 'earlier', 'bare'] as const).map(
          (way) =>
            `renderer memory growth, ${{ app: "the app's way", earlier: 'the earlier way (whole read, crypto.subtle)', bare: 'a bare read and PUT (the floor)' }[way]}: median ${(median(growth[way]) / SIZE).toFixed(2)} x the file (${growth[way].map((v) => (v / SIZE).toFixed(2)).join(' ')})${way === 'app' ? ' (goal <= 2.5)' : ''}`,
        ),
      ].join('\n'),
    );
  } finally {
    rmSync(file, { force: true });
    await plain?.close();
    sinkServer.close();
    await stack.stop();
  }
});
