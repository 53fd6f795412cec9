// Two devices of one person work at random (notes, notebooks, tags, typing) while their
// connections are cut, upload answers are lost after the service applied them, and the
// service is stopped and killed. In the end the service and both replicas must agree, and
// every write must be there or have been reported as refused (see ./check).
//
// Seeded: the seed is printed and named in every failure; SYNC_SOAK_SEED replays its sequence
// of operations and faults (the timing between the processes still varies). Short here;
// scripts/sync-soak runs it long (SYNC_SOAK_OPS, SYNC_SOAK_RESTARTS).
import { afterAll, expect, it } from 'vitest';
import { checkOutcome, rowDifferences } from './check';
import { SoakDevice, type Random } from './device';
import { DeviceNetwork } from './faults';
import { ReferenceService } from './service';

const SEED = Number(process.env.SYNC_SOAK_SEED ?? Math.floor(Math.random() * 2 ** 31));
const OPS = Number(process.env.SYNC_SOAK_OPS ?? 120);
const RESTARTS = Number(process.env.SYNC_SOAK_RESTARTS ?? 2);
const LOSE_ANSWER = 0.25;
const SETTLE_MS = Number(process.env.SYNC_SOAK_SETTLE_MS ?? 120_000);

function random(seed: number): Random {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

const service = new ReferenceService();
const networks: DeviceNetwork[] = [];
const devices: SoakDevice[] = [];
afterAll(async () => {
  await Promise.all(devices.map((d) => d.close()));
  await Promise.all(networks.map((n) => n.close()));
  await service.dispose();
});

async function session(path: string, body: Record<string, unknown>): Promise<{ token: string; user: { id: string; email: string } }> {
  const answer = await fetch(service.notes + path, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ ...body, native: true }),
  });
  if (!answer.ok) throw new Error(`${path}: ${answer.status} ${await answer.text()}`);
  return (await answer.json()) as { token: string; user: { id: string; email: string } };
}

it(`keeps every write of two devices through cuts and restarts (seed ${SEED})`, async () => {
  console.log(`[soak] seed ${SEED}, ${OPS} operations per device, ${RESTARTS} restarts`);
  const started = Date.now();
  const chaos = random(SEED);
  await service.start();
  const email = `soak-${SEED}@example.test`;
  const password = 'correct horse battery';
  const first = await session('/auth/sign-up', { email, password, name: 'Soak' });
  const second = await session('/auth/sign-in', { email, password });
  const upstream = () => ({ notes: service.notes, sync: service.sync });
  for (const [i, s] of [first, second].entries()) {
    const net = new DeviceNetwork(upstream);
    await net.start();
    net.loseAnswer = () => chaos() < LOSE_ANSWER;
    net.lostAnswerCutMs = () => 500 + chaos() * 2500;
    networks.push(net);
    devices.push(new SoakDevice(i === 0 ? 'A' : 'B', i === 0 ? 0 : 1, first.user, s.token, net, service.ca));
  }
  await Promise.all(devices.map((d) => d.open()));
  await Promise.all(devices.map((d) => d.ready()));

  // Faults while both devices work: cuts of one device's network, and service restarts spread
  // evenly over the run (both kinds when there are two or more).
  let working = true;
  const restarts = { SIGTERM: 0, SIGKILL: 0 };
  let done = 0;
  const killFirst = chaos() < 0.5;
  const restart = async () => {
    const n = restarts.SIGTERM + restarts.SIGKILL;
    const kill = n === 0 ? killFirst : n === 1 ? !killFirst : chaos() < 0.5;
    const signal = kill ? 'SIGKILL' : 'SIGTERM';
    restarts[signal] += 1;
    await service.stop(signal);
    await sleep(200 + chaos() * 1500);
    await service.start();
  };
  const faults = (async () => {
    while (working) {
      await sleep(100 + chaos() * 600);
      if (!working) break;
      const made = restarts.SIGTERM + restarts.SIGKILL;
      if (made < RESTARTS && done >= ((made + 1) * OPS * 2) / (RESTARTS + 1)) await restart();
      else if (chaos() < 0.7) networks[chaos() < 0.5 ? 0 : 1]!.cut(150 + chaos() * 2500);
    }
  })();
  await Promise.all(
    devices.map(async (device, i) => {
      const next = random(SEED + i + 1);
      for (let n = 0; n < OPS; n++) {
        await device.step(next);
        done += 1;
        // About a person's pace on a busy day: the queue mostly keeps up, so each device also
        // sees the other's changes between its own.
        await sleep(40 + next() * 200);
      }
    }),
  );
  // The faults go on while the queues drain: most uploads happen after the typing stops.
  const drainBy = Date.now() + 15_000;
  while (Date.now() < drainBy && (await Promise.all(devices.map((d) => d.queued()))).some((n) => n > 0)) await sleep(300);
  working = false;
  await faults;
  while (restarts.SIGTERM + restarts.SIGKILL < RESTARTS) await restart();
  for (const net of networks) {
    net.heal();
    net.loseAnswer = () => false;
  }

  // Everything sent and received: the queues are empty and the replicas hold what the service holds.
  const deadline = Date.now() + SETTLE_MS;
  let differences: string[] = [];
  for (;;) {
    const queued = await Promise.all(devices.map((d) => d.queued()));
    const rows = service.rows(first.user.id);
    const replicas = await Promise.all(devices.map((d) => d.rows()));
    differences = [
      ...queued.flatMap((n, i) => (n > 0 ? [`${devices[i]!.name} still has ${n} writes queued`] : [])),
      ...replicas.flatMap((r, i) => rowDifferences(rows, r, `service vs ${devices[i]!.name}`)),
    ];
    if (differences.length === 0 || Date.now() > deadline) break;
    await sleep(500);
  }
  const syncErrors = devices.flatMap((d) => d.syncErrors.map((e) => `${d.name}: ${e}`));
  expect(differences, `seed ${SEED}; sync errors: ${syncErrors.slice(-5).join(' | ')}`).toEqual([]);

  const problems = await checkOutcome(
    service.rows(first.user.id),
    service.tagMerges(),
    devices.map((d) => ({ name: d.name, journal: d.journal, text: (id: string) => d.text(id) })),
  );
  const explained = problems.map((p) => {
    const id = /^\S+: \w+\/([0-9a-f-]{36}) is neither/.exec(p)?.[1];
    return id ? `${p}; the service's log: ${service.history(id) || 'nothing'}` : p;
  });
  expect(explained, `seed ${SEED}`).toEqual([]);

  const refused = new Map<string, number>();
  for (const d of devices) for (const code of d.journal.refused.values()) refused.set(code, (refused.get(code) ?? 0) + 1);
  const rows = service.rows(first.user.id);
  console.log(
    `[soak] seed ${SEED}: ${devices.map((d) => `${d.name} ${d.journal.ops} operations (${d.journal.refusedLocally} refused by the app's rules, ${d.journal.edits.length} edits)`).join(', ')}; ` +
      `refused by the service: ${JSON.stringify(Object.fromEntries(refused))}; moved to the default notebook: ${devices.reduce((n, d) => n + d.journal.moved.length, 0)}; ` +
      `tags merged: ${service.tagMerges().size}; cuts: ${networks.reduce((n, x) => n + x.cuts, 0)}; answers lost: ${networks.reduce((n, x) => n + x.answersLost, 0)} of ${networks.reduce((n, x) => n + x.uploads, 0)} uploads; ` +
      `restarts: ${restarts.SIGTERM} SIGTERM, ${restarts.SIGKILL} SIGKILL; end state: ${rows.get('notes')!.size} notes, ${rows.get('note_updates')!.size} document updates, ` +
      `${rows.get('notebooks')!.size} notebooks, ${rows.get('tags')!.size} tags; ${((Date.now() - started) / 1000).toFixed(1)} s`,
  );
}, Math.max(600_000, OPS * 3_000));
