// The connector handed to the sync-engine client: it fetches sync credentials through the
// shell (registering this device first) and uploads the local write queue one transaction
// per batch.
//
// Each batch carries an identity that stays the same on every retry (the local database's
// client id and the transaction's number, which neither repeat), so the service applies a
// transaction once even when its answer was lost. A transaction larger than the service takes
// (413) is sent in ordered halves, each with its own identity, until every part goes through;
// a single write that is still too large is reported as refused. Nothing is retried unchanged
// after a 413, and nothing later in the queue waits behind it.
import type { CrudTransaction, PowerSyncCredentials } from '@powersync/common';
import { ApiError, segment, UPLOAD_PATH, type ServiceClient } from './api';
import type { DeviceIdentity } from './device';

export interface RejectedEntry {
  type: string;
  code: string;
  op?: string;
  id?: string;
}

/** A write the service kept elsewhere than written: its notebook was deleted meanwhile. */
export interface MovedEntry {
  type: string;
  id: string;
  code: string;
  notebookId: string;
}

export interface ConnectorControl {
  /** The service stopped the sync (401/403 for the token). */
  fatal(error: ApiError): void;
  rejected(entries: readonly RejectedEntry[]): void;
  moved(entries: readonly MovedEntry[]): void;
}

/** The part of the database the upload loop reads. */
export interface UploadQueue {
  getNextCrudTransaction(): Promise<Pick<CrudTransaction, 'crud' | 'complete' | 'transactionId'> | null>;
  /** The local database's own random id; a new database gets a new one. */
  getClientId(): Promise<string>;
}

export interface Connector {
  fetchCredentials(): Promise<PowerSyncCredentials | null>;
  uploadData(db: UploadQueue): Promise<void>;
}

export interface UploadOp {
  op: string;
  type: string;
  id: string;
  data?: Record<string, unknown>;
}

type Log = Pick<Console, 'warn'>;

export function createConnector(deps: {
  client: ServiceClient;
  device: DeviceIdentity;
  control: ConnectorControl;
  log?: Log;
}): Connector {
  const { client, device, control } = deps;
  const log = deps.log ?? console;
  let registered = false;

  async function register(): Promise<void> {
    const send = () =>
      client.post('/api/devices', { id: device.id, name: device.name, platform: device.platform });
    try {
      await send();
    } catch (error) {
      if (!(error instanceof ApiError) || error.status !== 409) throw error;
      // The id is taken (or was removed from the account): one new id, one more try.
      device.renew();
      await send();
    }
  }

  return {
    async fetchCredentials() {
      try {
        if (!registered) {
          await register();
          registered = true;
        }
        const answer = await client.get(`/api/powersync/token?device=${segment(device.id)}`);
        const { endpoint, token, expiresAt } = answer;
        if (typeof endpoint !== 'string' || typeof token !== 'string' || token === '') {
          throw new ApiError(502, 'token', 'The sync token answer is incomplete', {});
        }
        return {
          endpoint: endpoint.replace(/\/+$/, ''),
          token,
          expiresAt: typeof expiresAt === 'string' ? new Date(expiresAt) : undefined,
        };
      } catch (error) {
        if (error instanceof ApiError && (error.status === 401 || error.status === 403)) {
          control.fatal(error);
          return null;
        }
        throw error;
      }
    },

    async uploadData(db) {
      for (;;) {
        const transaction = await db.getNextCrudTransaction();
        if (!transaction) return;
        const ops: UploadOp[] = transaction.crud.map((entry) => {
          const op: UploadOp = { op: entry.op, type: entry.table, id: entry.id };
          if (entry.opData !== undefined) op.data = entry.opData;
          return op;
        });
        const first = transaction.crud[0]?.clientId ?? 0;
        const uploadId = `${await db.getClientId()}:${transaction.transactionId ?? `c${first}`}`;
        await send(ops, uploadId, 0, ops.length);
        await transaction.complete();
      }
    },
  };

  // Sends ops[from, to) as one batch; the whole transaction goes under its own identity, a part
  // under the identity plus its range (the same parts on every retry, since halving is fixed).
  async function send(ops: UploadOp[], uploadId: string, from: number, to: number): Promise<void> {
    const part = from === 0 && to === ops.length ? ops : ops.slice(from, to);
    const id = part === ops ? uploadId : `${uploadId}/${from}-${to}`;
    try {
      const answer = await client.post(UPLOAD_PATH, { ops: part, device: device.id, upload_id: id });
      report(readRejected(answer.rejected), readMoved(answer.moved));
    } catch (error) {
      if (!(error instanceof ApiError)) throw error;
      if (error.status === 413 && to - from > 1) {
        const middle = from + Math.ceil((to - from) / 2);
        log.warn('[sync] batch too large, sending it in parts', to - from);
        await send(ops, uploadId, from, middle);
        await send(ops, uploadId, middle, to);
        return;
      }
      // The service will never take these writes; keeping them would block the queue for good.
      if (error.status !== 400 && error.status !== 413) throw error;
      log.warn('[sync] invalid batch discarded', error.code);
      report(
        part.map((op) => ({ op: op.op, type: op.type, id: op.id, code: error.code })),
        [],
      );
    }
  }

  function report(rejected: RejectedEntry[], moved: MovedEntry[]): void {
    if (rejected.length > 0) {
      log.warn('[sync] rejected', rejected.map((r) => `${r.type}:${r.code}`));
      control.rejected(rejected);
    }
    if (moved.length > 0) control.moved(moved);
  }
}

function readRejected(value: unknown): RejectedEntry[] {
  if (!Array.isArray(value)) return [];
  const entries: RejectedEntry[] = [];
  for (const item of value) {
    if (typeof item !== 'object' || item === null) continue;
    const { type, code, op, id } = item as Record<string, unknown>;
    const entry: RejectedEntry = { type: String(type ?? ''), code: String(code ?? '') };
    if (typeof op === 'string') entry.op = op;
    if (typeof id === 'string') entry.id = id;
    entries.push(entry);
  }
  return entries;
}

function readMoved(value: unknown): MovedEntry[] {
  if (!Array.isArray(value)) return [];
  const entries: MovedEntry[] = [];
  for (const item of value) {
    if (typeof item !== 'object' || item === null) continue;
    const { type, id, code, notebook_id: notebookId } = item as Record<string, unknown>;
    if (typeof id !== 'string' || typeof notebookId !== 'string') continue;
    entries.push({ type: String(type ?? ''), id, code: String(code ?? ''), notebookId });
  }
  return entries;
}
