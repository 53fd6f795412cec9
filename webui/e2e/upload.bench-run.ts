// Uploading a large file from the page through the development host to the reference service
// (not a test; prints the figures): the page's PUT of an ArrayBuffer with progress, as the app
// sends a file, against curl -T of a file of the same size to the same service address, in the
// same run, medians of alternating rounds. Also the peak growth of the renderer's memory while
// the page reads and sends the file, against the file's size.
import { spawnSync } from 'node:child_process';
import { randomBytes, createHash } from 'node:crypto';
import { rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { it } from 'vitest';
import { createNote, PASSWORD, signUp } from './app';
import { median, rendererMemory } from './figures';
import { newEmail } from './service';
import { startStack } from './stack';

const SIZE = Number(process.env.BENCH_UPLOAD_MIB ?? 100) * 1024 * 1024;
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3);

it('measures a large upload through the host', async () => {
  const stack = await startStack();
  const file = path.join(tmpdir(), `fq-upload-${process.pid}.bin`);
  try {
    const device = await stack.device();
    const { page, origin } = device;
    const email = newEmail('upload-bench');
    await signUp(page, origin, email, 'Bench');
    const noteId = await createNote(page, 'Upload bench');
    await page.locator('.sync-indicator', { hasText: 'Synced' }).waitFor({ timeout: 60_000 });

    const signedIn = await fetch(`${stack.notes}/auth/sign-in`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email, password: PASSWORD }),
    });
    const cookie = signedIn.headers.getSetCookie().find((c) => c.startsWith('fq_session='))!.split(';')[0]!;

    const viaPage = (round: number) =>
      page.evaluate(
        async ({ noteId, size, round }) => {
          // Fresh bytes each round, so the service never already holds them.
          const bytes = new Uint8Array(size);
          for (let at = 0; at < size; at += 65536) crypto.getRandomValues(bytes.subarray(at, Math.min(size, at + 65536)));
          bytes[0] = round;
          const hex = [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
          const presign = await fetch('/api/attachments/presign', {
            method: 'POST',
            headers: { 'content-type': 'application/json' },
            body: JSON.stringify({ note_id: noteId, sha256: hex, size, mime: 'application/octet-stream', file_name: 'big.bin' }),
          });
          const { upload_url } = (await presign.json()) as { upload_url: string };
          const started = performance.now();
          const status = await new Promise<number>((resolve, reject) => {
            const xhr = new XMLHttpRequest();
            xhr.open('PUT', upload_url);
            xhr.setRequestHeader('content-type', 'application/octet-stream');
            xhr.upload.onprogress = () => {};
            xhr.onload = () => resolve(xhr.status);
            xhr.onerror = () => reject(new Error('upload failed'));
            xhr.send(bytes.buffer);
          });
          if (status !== 200) throw new Error(`status ${status}`);
          return performance.now() - started;
        },
        { noteId, size: SIZE, round },
      );

    const viaCurl = async () => {
      const bytes = randomBytes(SIZE);
      writeFileSync(file, bytes);
      const sha256 = createHash('sha256').update(bytes).digest('hex');
      const presign = await fetch(`${stack.notes}/api/attachments/presign`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', cookie },
        body: JSON.stringify({ note_id: noteId, sha256, size: SIZE, mime: 'application/octet-stream', file_name: 'big.bin' }),
      });
      const { upload_url } = (await presign.json()) as { upload_url: string };
      const started = performance.now();
      const run = spawnSync('curl', ['-sS', '-f', '-o', '/dev/null', '-T', file, '-H', 'content-type: application/octet-stream', `${stack.notes}${upload_url}`]);
      if (run.status !== 0) throw new Error(`curl: ${run.stderr.toString()}`);
      return performance.now() - started;
    };

    await viaPage(200);
    await viaCurl();
    const pages: number[] = [];
    const curls: number[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      pages.push(await viaPage(i));
      curls.push(await viaCurl());
    }
    const memory = rendererMemory();
    const growth = await memory.peakGrowthDuring(() => viaPage(250));

    const mib = (n: number) => (n / 1048576).toFixed(1);
    const through = median(pages);
    const curl = median(curls);
    console.log(
      [
        `file: ${mib(SIZE)} MiB`,
        `page PUT through the host: median ${through.toFixed(0)} ms (${pages.map((v) => v.toFixed(0)).join(' ')})`,
        `curl -T to the service: median ${curl.toFixed(0)} ms (${curls.map((v) => v.toFixed(0)).join(' ')})`,
        `throughput ratio page / curl: ${(curl / through).toFixed(2)} (goal >= 0.6)`,
        `renderer memory growth while making and sending the file: ${mib(growth)} MiB = ${(growth / SIZE).toFixed(2)} x the file (goal <= 2.5)`,
      ].join('\n'),
    );
  } finally {
    rmSync(file, { force: true });
    await stack.stop();
  }
});
