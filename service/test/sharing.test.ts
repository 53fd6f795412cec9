import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { tokenHash } from '../src/secrets.js';
import { Client, StreamReader, replay, signUp, startTestService, syncToken, type Account, type Answer, type TestService } from './helpers.js';

let svc: TestService;
beforeAll(async () => {
  svc = await startTestService();
});
afterAll(() => svc.stop());

const now = '2026-01-01T00:00:00.000Z';
type Rejected = { rejected: { type: string; code: string }[] };

async function upload(a: Account, ops: { op: string; type: string; id: string; data?: Record<string, unknown> }[]) {
  const res = await a.client.call<Rejected>('POST', '/api/sync/upload', { ops });
  expect(res.status).toBe(200);
  return res.body;
}

/** A notebook (not the default one) with one note, owned by `a`. */
async function notebookWithNote(a: Account, title = 'Plans'): Promise<{ notebook: string; note: string }> {
  const notebook = crypto.randomUUID();
  const note = crypto.randomUUID();
  await upload(a, [
    { op: 'PUT', type: 'notebooks', id: notebook, data: { owner_id: a.user.id, name: 'Trip', is_default: 0, created_at: now, updated_at: now } },
    {
      op: 'PUT', type: 'notes', id: note,
      data: { owner_id: a.user.id, notebook_id: notebook, title, created_by: a.user.id, created_at: now, updated_at: now },
    },
  ]);
  return { notebook, note };
}

function lastMailTo(email: string) {
  const mail = svc.app.outbox.read().filter((m) => m.to === email).at(-1);
  if (!mail?.link) throw new Error(`no mail to ${email}`);
  return mail;
}

/** Where the service's page sends the browser. */
async function goesTo(client: Client, path: string): Promise<string> {
  const a = await client.call('GET', path);
  expect(a.status).toBe(200);
  const m = /url=([^"]+)"/.exec(String(a.body.text));
  return (m?.[1] ?? '').replace(/&#38;/g, '&');
}

function pathOf(link: string): string {
  return new URL(link).pathname;
}

async function invite(owner: Account, type: 'note' | 'notebook', id: string, email: string, role: string): Promise<Answer> {
  return owner.client.call('POST', '/api/shares', { target_type: type, target_id: id, email, role });
}

async function share(owner: Account, type: 'note' | 'notebook', id: string, to: Account, role: string): Promise<string> {
  expect((await invite(owner, type, id, to.email, role)).status).toBe(200);
  expect(await goesTo(to.client, pathOf(lastMailTo(to.email).link!))).toBe('/shared');
  const table = type === 'note' ? 'note_shares' : 'notebook_shares';
  return svc.app.store.where(table, type === 'note' ? 'note_id' : 'notebook_id', id).find((s) => s.recipient_id === to.user.id)!.id;
}

describe('who may do what on a shared note', () => {
  type Who = 'owner' | 'full' | 'edit' | 'view' | 'stranger';
  const people = {} as Record<Who, Account>;
  let note = '';

  beforeAll(async () => {
    people.owner = await signUp(svc, 'Olga');
    for (const role of ['full', 'edit', 'view'] as const) people[role] = await signUp(svc, role);
    people.stranger = await signUp(svc, 'Stan');
    ({ note } = await notebookWithNote(people.owner, 'Secret plans'));
    for (const role of ['full', 'edit', 'view'] as const) await share(people.owner, 'note', note, people[role], role);
  });

  /** A share of a third person for the routes that change or remove one. */
  const carlShare = async () => share(people.owner, 'note', note, await signUp(svc, 'Carl'), 'view');
  const pendingRequest = async () => {
    const asker = await signUp(svc, 'Asker');
    expect((await asker.client.call('POST', `/api/notes/${note}/access-requests`, { message: 'please' })).status).toBe(200);
    return pathOf(lastMailTo(people.owner.email).link!).split('/').pop()!;
  };

  type Route = { name: string; call: (a: Account) => Promise<Answer>; expected: Record<Who, [number, string?]> };
  const managers: Record<Who, [number, string?]> = {
    owner: [200], full: [200], edit: [403, 'forbidden'], view: [403, 'forbidden'], stranger: [404, 'not_found'],
  };
  const routes: Route[] = [
    {
      name: 'invite', expected: managers,
      call: (a) => invite(a, 'note', note, `guest-${crypto.randomUUID()}@example.test`, 'view'),
    },
    {
      name: 'change a role', expected: managers,
      call: async (a) => a.client.call('PATCH', `/api/shares/${await carlShare()}`, { role: 'edit' }),
    },
    {
      name: 'remove someone', expected: managers,
      call: async (a) => a.client.call('DELETE', `/api/shares/${await carlShare()}`),
    },
    { name: 'read the link', expected: managers, call: (a) => a.client.call('GET', `/api/notes/${note}/link`) },
    { name: 'set the link', expected: managers, call: (a) => a.client.call('PUT', `/api/notes/${note}/link`, { mode: 'restricted' }) },
    {
      name: 'ask for access',
      expected: { owner: [409, 'has_access'], full: [409, 'has_access'], edit: [409, 'has_access'], view: [200], stranger: [200] },
      call: (a) => a.client.call('POST', `/api/notes/${note}/access-requests`, {}),
    },
    {
      name: 'read a request',
      expected: { owner: [200], full: [200], edit: [404, 'not_found'], view: [404, 'not_found'], stranger: [404, 'not_found'] },
      call: async (a) => a.client.call('GET', `/api/access-requests/${await pendingRequest()}`),
    },
    {
      name: 'answer a request',
      expected: { owner: [200], full: [200], edit: [404, 'not_found'], view: [404, 'not_found'], stranger: [404, 'not_found'] },
      call: async (a) => a.client.call('POST', `/api/access-requests/${await pendingRequest()}/resolve`, { grant: false }),
    },
  ];

  for (const route of routes)
    for (const who of ['owner', 'full', 'edit', 'view', 'stranger'] as const)
      it(`${route.name} as ${who}`, async () => {
        const a = await route.call(people[who]);
        const [status, code] = route.expected[who];
        expect(a.status, JSON.stringify(a.body)).toBe(status);
        if (code) expect(a.body.error).toBe(code);
        // Refusals never carry the note's title.
        if (status !== 200) expect(JSON.stringify(a.body)).not.toContain('Secret plans');
      });

  it('a stranger gets the same answer for a note that exists and one that does not', async () => {
    const s = people.stranger.client;
    for (const path of ['/link', '']) {
      const real = await s.call('GET', `/api/notes/${note}${path || '/link'}`);
      const made = await s.call('GET', `/api/notes/${crypto.randomUUID()}${path || '/link'}`);
      expect([real.status, real.body]).toEqual([made.status, made.body]);
    }
    const a = await invite(people.stranger, 'note', note, 'x@example.test', 'view');
    const b = await invite(people.stranger, 'note', crypto.randomUUID(), 'x@example.test', 'view');
    expect([a.status, a.body]).toEqual([b.status, b.body]);
  });

  it('writes through the upload follow the role', async () => {
    const update = (a: Account) =>
      upload(a, [{
        op: 'PUT', type: 'note_updates', id: crypto.randomUUID(),
        data: { note_id: note, update_b64: 'AAA=', created_by: a.user.id, created_at: now },
      }]);
    for (const who of ['owner', 'full', 'edit'] as const) expect((await update(people[who])).rejected).toEqual([]);
    for (const who of ['view', 'stranger'] as const)
      expect((await update(people[who])).rejected.map((r) => [r.type, r.code])).toEqual([['note_updates', 'forbidden']]);
    const rename = await upload(people.view, [{ op: 'PATCH', type: 'notes', id: note, data: { title: 'mine now' } }]);
    expect(rename.rejected.map((r) => r.code)).toEqual(['forbidden']);
    expect(svc.app.store.get('notes', note)!.title).toBe('Secret plans');
  });

  it('an "edit" person cannot share onward, but may leave', async () => {
    const leaver = await signUp(svc, 'Lea');
    const id = await share(people.owner, 'note', note, leaver, 'edit');
    expect((await invite(leaver, 'note', note, 'friend@example.test', 'view')).status).toBe(403);
    expect((await leaver.client.call('PATCH', `/api/shares/${id}`, { role: 'full' })).status).toBe(403);
    expect((await leaver.client.call('DELETE', `/api/shares/${id}`)).status).toBe(200);
    expect(svc.app.store.get('note_shares', id)).toBeUndefined();
  });
});

describe('invitations', () => {
  let ann: Account;
  let bob: Account;
  let notebook = '';
  let note = '';
  beforeAll(async () => {
    ann = await signUp(svc, 'Ann');
    bob = await signUp(svc, 'Bob');
    ({ notebook, note } = await notebookWithNote(ann));
  });

  it('refuses bad invitations with the right code', async () => {
    const defaultNotebook = svc.app.store.where('notebooks', 'owner_id', ann.user.id).find((n) => n.is_default === 1)!.id;
    const cases: { name: string; body: Record<string, unknown>; status: number; code: string }[] = [
      { name: 'yourself', body: { email: `  ${ann.email.toUpperCase()} ` }, status: 400, code: 'self_invite' },
      { name: 'a malformed address', body: { email: 'bob@' }, status: 400, code: 'invalid_email' },
      { name: 'a 300-character address', body: { email: `${'b'.repeat(288)}@example.test` }, status: 400, code: 'invalid_email' },
      { name: 'an unknown role', body: { email: bob.email, role: 'admin' }, status: 400, code: 'bad_request' },
      { name: 'the default notebook', body: { email: bob.email, target_id: defaultNotebook }, status: 400, code: 'default_notebook' },
      { name: 'an unknown notebook', body: { email: bob.email, target_id: crypto.randomUUID() }, status: 404, code: 'not_found' },
    ];
    for (const c of cases) {
      const a = await ann.client.call('POST', '/api/shares', { target_type: 'notebook', target_id: notebook, role: 'edit', ...c.body });
      expect([c.name, a.status, a.body.error]).toEqual([c.name, c.status, c.code]);
    }
    const self = await ann.client.call('POST', '/api/shares', { target_type: 'notebook', target_id: notebook, role: 'view', email: ann.email });
    expect(self.body.message).toBe('You cannot invite yourself');
  });

  it('mails a link that works once, for the invited address only', async () => {
    expect((await invite(ann, 'notebook', notebook, ` ${bob.email.toUpperCase()}`, 'edit')).status).toBe(200);
    const mail = lastMailTo(bob.email);
    const path = pathOf(mail.link!);
    expect(path).toMatch(/^\/invite\/[A-Za-z0-9_-]{40,}$/);
    expect(mail.subject).toContain('Trip');

    expect(await goesTo(new Client(svc.notesUrl), path)).toBe(`/login?next=${encodeURIComponent(path)}`);
    const carol = await signUp(svc, 'Carol');
    expect(await goesTo(carol.client, path)).toBe('/shared?invite=wrong_account');

    const { token } = await syncToken(bob);
    const stream = await StreamReader.open(svc, token);
    try {
      await stream.waitFor((l) => 'checkpoint_complete' in l);
      expect(replay(stream.lines).get('notes')?.has(note)).toBeFalsy();
      expect(await goesTo(bob.client, path)).toBe('/shared');
      await stream.waitFor(() => replay(stream.lines).get('notes')?.has(note) === true);
      expect(replay(stream.lines).get('notebooks')?.get(notebook)?.name).toBe('Trip');

      expect(await goesTo(bob.client, path)).toBe('/shared?invite=expired');
      expect((await invite(ann, 'notebook', notebook, bob.email, 'view')).body.error).toBe('already_shared');

      // Removing the share takes the notebook out of Bob's replica.
      const shareId = svc.app.store.where('notebook_shares', 'notebook_id', notebook).find((s) => s.recipient_id === bob.user.id)!.id;
      expect((await ann.client.call('DELETE', `/api/shares/${shareId}`)).status).toBe(200);
      await stream.waitFor(() => replay(stream.lines).get('notes')?.has(note) !== true);
      expect(replay(stream.lines).get('notebooks')?.has(notebook)).toBeFalsy();
    } finally {
      stream.close();
    }
  });

  it('lasts 30 days, and a repeated invitation replaces the link', async () => {
    const dan = await signUp(svc, 'Dan');
    await invite(ann, 'note', note, dan.email, 'view');
    const first = pathOf(lastMailTo(dan.email).link!);
    await invite(ann, 'note', note, dan.email, 'edit');
    const second = pathOf(lastMailTo(dan.email).link!);
    expect(await goesTo(dan.client, first)).toBe('/shared?invite=expired');
    svc.app.db.prepare('UPDATE share_invites SET expires_at = ? WHERE hash = ?').run(Math.floor(Date.now() / 1000) - 1, tokenHash(second.split('/').pop()!));
    expect(await goesTo(dan.client, second)).toBe('/shared?invite=expired');
    expect(await goesTo(dan.client, '/invite/not-a-token')).toBe('/shared?invite=expired');
  });
});

describe('links', () => {
  it('joins through a link with its mode, and not once it is off', async () => {
    const ann = await signUp(svc, 'Ann');
    const cid = await signUp(svc, 'Cid');
    const { note } = await notebookWithNote(ann);
    const off = await ann.client.call<{ mode: string; url: string }>('GET', `/api/notes/${note}/link`);
    expect(off.body.mode).toBe('restricted');
    const token = pathOf(off.body.url).split('/').pop()!;
    expect((await cid.client.call('POST', `/api/links/${token}/join`)).status).toBe(404);

    const on = await ann.client.call<{ url: string }>('PUT', `/api/notes/${note}/link`, { mode: 'view' });
    expect(on.body.url).toBe(off.body.url);
    expect(await goesTo(new Client(svc.notesUrl), `/p/${token}`)).toBe(`/join/${token}`);
    const joined = await cid.client.call('POST', `/api/links/${token}/join`);
    expect(joined.body).toEqual({ note_id: note });
    const mine = () => svc.app.store.where('note_shares', 'note_id', note).filter((s) => s.recipient_id === cid.user.id);
    expect(mine().map((s) => [s.role, s.status])).toEqual([['view', 'accepted']]);

    // An "edit" link raises the role; joining again makes no second share.
    await ann.client.call('PUT', `/api/notes/${note}/link`, { mode: 'edit' });
    await cid.client.call('POST', `/api/links/${token}/join`);
    expect(mine().map((s) => s.role)).toEqual(['edit']);
    expect((await ann.client.call('PUT', `/api/notes/${note}/link`, { mode: 'public' })).status).toBe(400);
    expect((await cid.client.call('POST', `/api/links/${crypto.randomUUID()}/join`)).status).toBe(404);
  });
});

describe('access requests', () => {
  it('goes from asking to an answer, one pending request at a time', async () => {
    const ann = await signUp(svc, 'Ann');
    const cid = await signUp(svc, 'Cid');
    const { note } = await notebookWithNote(ann, 'Budget');
    const state = async () => (await cid.client.call('GET', `/api/notes/${note}/access-requests`)).body;
    const ask = (message?: unknown) => cid.client.call('POST', `/api/notes/${note}/access-requests`, message === undefined ? {} : { message });

    expect(await state()).toEqual({ state: 'none', retry_at: null });
    expect((await ask('x'.repeat(501))).body.error).toBe('message_too_long');
    expect((await ask('я'.repeat(500))).status).toBe(200);
    expect(await state()).toEqual({ state: 'requested', retry_at: null });
    expect((await ask()).status).toBe(429);

    const list = await ann.client.call<{ requests: { id: string; note_title: string; status: string; requester_email: string }[] }>('GET', '/api/access-requests');
    expect(list.body.requests.map((r) => [r.note_title, r.status, r.requester_email])).toEqual([['Budget', 'pending', cid.email]]);
    const id = list.body.requests[0].id;
    expect((await ann.client.call('POST', `/api/access-requests/${id}/resolve`, { grant: false })).status).toBe(200);
    const denied = await state();
    expect(denied.state).toBe('denied');
    expect(Date.parse(String(denied.retry_at))).toBeGreaterThan(Date.now());
    expect((await ask()).status).toBe(429);
    expect((await ann.client.call('POST', `/api/access-requests/${id}/resolve`, { grant: true, role: 'edit' })).body.error).toBe('already_resolved');

    // Granted after asking again once allowed: the role chosen by the owner.
    svc.app.db.prepare("UPDATE access_requests SET resolved_at = '2000-01-01T00:00:00.000Z' WHERE id = ?").run(id);
    expect((await ask('again')).status).toBe(200);
    const again = (await ann.client.call<{ requests: { id: string; status: string }[] }>('GET', '/api/access-requests')).body.requests.find((r) => r.status === 'pending')!;
    expect((await ann.client.call('POST', `/api/access-requests/${again.id}/resolve`, { grant: true, role: 'edit' })).status).toBe(200);
    expect(await state()).toEqual({ state: 'has_access', retry_at: null });
    expect((await ask()).status).toBe(409);
    expect(svc.app.store.where('note_shares', 'note_id', note).find((s) => s.recipient_id === cid.user.id)?.role).toBe('edit');
  });

  it('answers 404 for notes that do not exist and 429 to a flood', async () => {
    const ann = await signUp(svc, 'Ann');
    const flood = await signUp(svc, 'Flo');
    expect((await flood.client.call('POST', `/api/notes/${crypto.randomUUID()}/access-requests`, {})).status).toBe(404);
    expect((await flood.client.call('GET', `/api/notes/${crypto.randomUUID()}/access-requests`)).body.state).toBe('not_found');
    const statuses: number[] = [];
    for (let i = 0; i < 21; i++) {
      const { note } = await notebookWithNote(ann);
      statuses.push((await flood.client.call('POST', `/api/notes/${note}/access-requests`, {})).status);
    }
    expect(statuses.filter((s) => s === 200)).toHaveLength(20);
    expect(statuses.at(-1)).toBe(429);
  });
});
