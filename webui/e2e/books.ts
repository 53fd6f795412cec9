// A note holding an uploaded book, written to the reference service as another device of the
// account would: the note, the book's bytes through the upload route, then the document that
// holds the book's card.
import path from 'node:path';
import Database from 'better-sqlite3';
import { prosemirrorToYXmlFragment } from '@tiptap/y-tiptap';
import * as Y from 'yjs';
import { documentSchema, DOCUMENT_FRAGMENT } from '../src/editor/schema';
import { PASSWORD } from './app';
import type { Stack } from './stack';

async function serviceCall(stack: Stack, route: string, cookie: string, init: { method?: string; body?: unknown; bytes?: Uint8Array } = {}): Promise<Record<string, unknown>> {
  const answer = await fetch(`${stack.notes}${route}`, {
    method: init.method ?? 'POST',
    headers: init.bytes ? { cookie, 'content-type': 'application/octet-stream' } : { cookie, 'content-type': 'application/json' },
    body: init.bytes ? Buffer.from(init.bytes) : JSON.stringify(init.body ?? {}),
  });
  const json = (await answer.json().catch(() => ({}))) as Record<string, unknown>;
  if (!answer.ok) throw new Error(`${route}: ${answer.status} ${JSON.stringify(json)}`);
  return json;
}

export async function noteWithBook(stack: Stack, email: string, bytes: Uint8Array, fileName: string): Promise<{ noteId: string; attachmentId: string }> {
  const signedIn = await fetch(`${stack.notes}/auth/sign-in`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email, password: PASSWORD }),
  });
  const cookie = signedIn.headers.getSetCookie().find((c) => c.startsWith('fq_session='))!.split(';')[0]!;
  const db = new Database(path.join(stack.serviceData, 'service.db'), { readonly: true });
  const user = db.prepare('SELECT id FROM users WHERE email = ?').get(email) as { id: string };
  const notebook = db.prepare('SELECT id FROM notebooks WHERE owner_id = ? AND is_default = 1').get(user.id) as { id: string };
  db.close();

  const noteId = crypto.randomUUID();
  const at = new Date().toISOString();
  const row = { owner_id: user.id, notebook_id: notebook.id, title: 'Reading list', snippet: '', plain_text: '', content_bytes: 0, word_count: 0, char_count: 0 };
  await serviceCall(stack, '/api/sync/upload', cookie, {
    body: { ops: [{ op: 'PUT', type: 'notes', id: noteId, data: { ...row, created_by: user.id, updated_by: user.id, created_at: at, updated_at: at } }] },
  });
  const sha256 = Buffer.from(await crypto.subtle.digest('SHA-256', Buffer.from(bytes))).toString('hex');
  const presigned = await serviceCall(stack, '/api/attachments/presign', cookie, {
    body: { note_id: noteId, sha256, size: bytes.length, mime: 'application/epub+zip', file_name: fileName },
  });
  const attachmentId = String(presigned.attachment_id);
  await serviceCall(stack, String(presigned.upload_url), cookie, { method: 'PUT', bytes });
  await serviceCall(stack, `/api/attachments/${attachmentId}/complete`, cookie);

  const doc = new Y.Doc();
  const json = {
    type: 'doc',
    content: [
      { type: 'paragraph', content: [{ type: 'text', text: 'For the winter evenings:' }] },
      { type: 'attachment', attrs: { id: attachmentId, name: fileName, size: bytes.length, mime: 'application/epub+zip' } },
    ],
  };
  prosemirrorToYXmlFragment(documentSchema.nodeFromJSON(json), doc.getXmlFragment(DOCUMENT_FRAGMENT));
  await serviceCall(stack, '/api/sync/upload', cookie, {
    body: {
      ops: [
        {
          op: 'PUT', type: 'note_updates', id: crypto.randomUUID(),
          data: { note_id: noteId, owner_id: user.id, update_b64: Buffer.from(Y.encodeStateAsUpdate(doc)).toString('base64'), created_by: user.id, created_at: at },
        },
      ],
    },
  });
  return { noteId, attachmentId };
}
