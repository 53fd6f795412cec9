// A desktop without a Secret Service (a session bus that has none to start): the session lives in
// the private fallback file, and the next start signs in with it.
import { mkdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { expect, fakeService, freePort, launch, programEnv, until } from './common.mjs';
import { Inspector } from './inspector.mjs';

const [app, artefacts] = process.argv.slice(2);
const home = join(artefacts, 'no-secrets-home');
const file = join(home, 'data', 'app.fernquill.desktop', 'session');
const log = join(artefacts, 'no-secret-service.log');
mkdirSync(home, { recursive: true });

const service = await fakeService({ token: 'never', issue: 'tok-file' });
let run;
try {
  const port = await freePort();
  run = launch(app, programEnv(home, service.url, { NOTES_DEBUG_PORT: String(port) }), log);
  await run.loaded();
  const inspector = await Inspector.connect(port, 20_000);
  await until('the sign-in page', 30_000, () => inspector.evaluate('location.pathname').then((p) => p === '/login', () => false));
  console.log('ok - without a Secret Service nobody is signed in, and the sign-in page shows');
  const signIn = `fetch('/auth/sign-in', { method: 'POST', headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email: 'ada@example.test', password: 'pw', native: true }) }).then((r) => r.json())`;
  expect('the sign-in answer reaches the page without its token', (await inspector.evaluate(signIn)).token, undefined);
  expect('the session is in the private file', [readFileSync(file, 'utf8'), statSync(file).mode & 0o777], ['tok-file', 0o600]);
  inspector.close();
  expect('ends normally', await run.stop(), { status: 0, signal: null });

  service.seen.length = 0;
  run = launch(app, programEnv(home, service.url), log);
  await run.loaded();
  await until('a session check with the file session', 30_000, () =>
    service.seen.some((s) => s.call.startsWith('GET /auth/session') && s.bearer === 'tok-file'));
  console.log('ok - the next start signs in with the file session');
  expect('the file stays, the only place for it', readFileSync(file, 'utf8'), 'tok-file');
  expect('ends normally', await run.stop(), { status: 0, signal: null });
  console.log('no-secret-service session passed');
  process.exit(0);
} catch (e) {
  console.error(`not ok - ${e.message}`);
  if (run) console.error(run.output.split('\n').slice(-30).join('\n'));
  if (run && !run.exit) run.child.kill('SIGKILL');
  process.exit(1);
}
