import type { DocJson } from '@fernquill/document';
import { documentJsonFromUpdates } from '../src/documents.js';
import type { RunningService } from '../src/service.js';
import type { Account, Answer } from './helpers.js';

export interface TransferJson {
  id: string;
  kind: string;
  status: string;
  progress: number;
  file_name: string | null;
  stats: { notes?: number; noteId?: string | null; notebookId?: string | null; skipped?: { title: string; reason: string }[] };
  error: string | null;
  created_at: string;
  expires_at: string | null;
  download_url: string | null;
}

/** Announces and sends a file as the page does; gives the input key. */
export async function upload(svc: RunningService, a: Account, bytes: Buffer, fileName: string): Promise<string> {
  const grant = await a.client.call<{ upload_url: string; input_key: string }>('POST', '/api/transfers/upload-url', {
    size: bytes.length, file_name: fileName,
  });
  if (grant.status !== 200) throw new Error(`upload-url: ${grant.status} ${JSON.stringify(grant.body)}`);
  const put = await fetch(svc.notesUrl + grant.body.upload_url, {
    method: 'PUT', body: new Uint8Array(bytes),
    headers: { authorization: `Bearer ${a.client.token}`, 'content-type': 'application/octet-stream' },
  });
  if (put.status !== 200) throw new Error(`upload: ${put.status} ${await put.text()}`);
  return grant.body.input_key;
}

export async function settled(svc: RunningService, a: Account, id: string): Promise<TransferJson> {
  await svc.app.transfers!.queue.idle();
  const got = await a.client.call<{ transfer: TransferJson }>('GET', `/api/transfers/${id}`);
  return got.body.transfer;
}

export async function importFile(
  svc: RunningService, a: Account, kind: string, bytes: Buffer, fileName: string, notebookId?: string,
): Promise<TransferJson> {
  const key = await upload(svc, a, bytes, fileName);
  const started = await a.client.call<{ transfer: TransferJson }>('POST', '/api/transfers', {
    kind, input_key: key, scope: { file_name: fileName, ...(notebookId ? { notebook_id: notebookId } : {}) },
  });
  if (started.status !== 200) throw new Error(`start: ${started.status} ${JSON.stringify(started.body)}`);
  return settled(svc, a, started.body.transfer.id);
}

export async function exportFile(
  svc: RunningService, a: Account, kind: string, scope: Record<string, unknown>,
): Promise<{ transfer: TransferJson; bytes: Buffer; answer: Answer | null }> {
  const started = await a.client.call<{ transfer: TransferJson }>('POST', '/api/transfers', { kind, scope });
  if (started.status !== 200) throw new Error(`start: ${started.status} ${JSON.stringify(started.body)}`);
  const transfer = await settled(svc, a, started.body.transfer.id);
  if (transfer.status !== 'done' || !transfer.download_url) return { transfer, bytes: Buffer.alloc(0), answer: null };
  const res = await fetch(svc.notesUrl + transfer.download_url, { headers: { authorization: `Bearer ${a.client.token}` } });
  return { transfer, bytes: Buffer.from(await res.arrayBuffer()), answer: null };
}

/** A note's document as stored (its Yjs updates read through the schema). */
export function storedDoc(svc: RunningService, noteId: string): DocJson {
  const updates = svc.app.store
    .where('note_updates', 'note_id', noteId)
    .map((u) => new Uint8Array(Buffer.from(String(u.update_b64), 'base64')));
  return documentJsonFromUpdates(updates);
}
