import crypto from 'node:crypto';
import { afterAll, describe, expect, it } from 'vitest';
import { signUp, startTestService, type Account, type TestService } from './helpers.js';

const services: TestService[] = [];
afterAll(() => Promise.all(services.map((s) => s.stop())));

async function withFile(svc: TestService, a: Account): Promise<string> {
  const nb = svc.app.store.where('notebooks', 'owner_id', a.user.id)[0].id;
  const note = crypto.randomUUID();
  await a.client.call('POST', '/api/sync/upload', { ops: [{ op: 'PUT', type: 'notes', id: note, data: { notebook_id: nb, title: 'n' } }] });
  const bytes = Buffer.from('%PDF-1.4 scan');
  const pre = await a.client.call<{ attachment_id: string }>('POST', '/api/attachments/presign', {
    note_id: note, sha256: crypto.createHash('sha256').update(bytes).digest('hex'), size: bytes.length, mime: 'application/pdf', file_name: 'scan.pdf',
  });
  return pre.body.attachment_id;
}

describe('test routes', () => {
  it('set a file extracted text only when switched on, for those who may edit the note', async () => {
    const off = await startTestService();
    services.push(off);
    const ann = await signUp(off, 'Ann');
    const file = await withFile(off, ann);
    expect((await ann.client.call('POST', `/test/attachments/${file}/extraction`, { text: 'x' })).status).toBe(404);

    const on = await startTestService({ testRoutes: true });
    services.push(on);
    const bob = await signUp(on, 'Bob');
    const eve = await signUp(on, 'Eve');
    const bobs = await withFile(on, bob);
    expect((await eve.client.call('POST', `/test/attachments/${bobs}/extraction`, { text: 'x' })).status).toBe(404);
    expect((await bob.client.call('POST', `/test/attachments/${bobs}/extraction`, { text: 7 })).status).toBe(400);
    expect((await bob.client.call('POST', `/test/attachments/${bobs}/extraction`, { text: 'Quarterly invoice' })).status).toBe(200);
    expect(on.app.store.get('attachments', bobs)).toMatchObject({ extracted_text: 'Quarterly invoice', extract_status: 'done' });
  });
});
