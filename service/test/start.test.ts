import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { StreamReader, signUp, startTestService, syncToken } from './helpers.js';

const script = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../scripts/service');

describe('scripts/service', () => {
  it('prints one line per listener with the real ports and stops on SIGTERM', async () => {
    const data = fs.mkdtempSync(path.join(os.tmpdir(), 'fq-start-'));
    const child = spawn('bash', [script], {
      env: { ...process.env, SERVICE_DATA: data, SERVICE_PORT: '0', SYNC_PORT: '0', SERVICE_DEMO_PASSWORD: 'demo-secret-1', SERVICE_QUIET: '1' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    try {
      let out = '';
      child.stdout.setEncoding('utf8');
      await new Promise<void>((resolve, reject) => {
        child.stdout.on('data', (c: string) => {
          out += c;
          if (out.split('\n').length > 2) resolve();
        });
        child.on('exit', (code) => reject(new Error(`exited with ${code}`)));
      });
      const [notes, sync] = out.trim().split('\n');
      expect(notes).toMatch(/^notes: http:\/\/127\.0\.0\.1:\d+$/);
      expect(sync).toMatch(/^sync: https:\/\/127\.0\.0\.1:\d+$/);
      expect(notes).not.toMatch(/:0$/);
      const signIn = await fetch(`${notes.slice(7)}/auth/sign-in`, {
        method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ email: 'demo@fernquill.test', password: 'demo-secret-1', native: true }),
      });
      expect(signIn.status).toBe(200);
      expect(fs.existsSync(path.join(data, 'tls', 'cert.pem'))).toBe(true);
      expect(fs.statSync(path.join(data, 'tls', 'key.pem')).mode & 0o077).toBe(0);
    } finally {
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await exited;
      fs.rmSync(data, { recursive: true, force: true });
    }
    expect(child.exitCode === 0 || child.signalCode === 'SIGTERM').toBe(true);
  }, 60000);
});

describe('sync token lifetime', () => {
  it('keeps the stream alive and tells the client when its token runs out', async () => {
    const svc = await startTestService({ syncTokenTtlSeconds: 2, keepaliveSeconds: 0.5 });
    try {
      const ann = await signUp(svc, 'Ann');
      const { token } = await syncToken(ann);
      const stream = await StreamReader.open(svc, token);
      await stream.waitFor((l) => typeof l.token_expires_in === 'number' && l.token_expires_in > 0);
      await stream.waitFor((l) => l.token_expires_in === 0);
      stream.close();
      const after = await StreamReader.open(svc, token);
      await new Promise((r) => setTimeout(r, 100));
      expect(after.status).toBe(401);
      after.close();
    } finally {
      await svc.stop();
    }
  });
});
