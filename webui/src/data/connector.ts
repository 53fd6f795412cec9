// The connector handed to the sync-engine client: it fetches sync credentials through the
// shell (registering this device first) and uploads the local write queue one transaction
// per batch.
import type { CrudTransaction, PowerSyncCredentials } from '@powersync/common';
import { ApiError, segment, UPLOAD_PATH, type ServiceClient } from './api';
import type { DeviceIdentity } from './device';

export interface RejectedEntry {
  type: string;
  code: string;
}

export interface ConnectorControl {
  /** The service stopped the sync (401/403 for the token). */
  fatal(error: ApiError): void;
  rejected(entries: readonly RejectedEntry[]): void;
}

/** The part of the database the upload loop reads. */
export interface UploadQueue {
  getNextCrudTransaction(): Promise<Pick<CrudTransaction, 'crud' | 'complete'> | null>;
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
        try {
          const answer = await client.post(UPLOAD_PATH, { ops });
          const rejected = readRejected(answer.rejected);
          if (rejected.length > 0) {
            log.warn('[sync] rejected', rejected.map((r) => `${r.type}:${r.code}`));
            control.rejected(rejected);
          }
        } catch (error) {
          // The service will never take this batch; keeping it would block the queue for good.
          if (!(error instanceof ApiError) || error.status !== 400) throw error;
          log.warn('[sync] invalid batch discarded', error.code);
        }
        await transaction.complete();
      }
    },
  };
}

function readRejected(value: unknown): RejectedEntry[] {
  if (!Array.isArray(value)) return [];
  const entries: RejectedEntry[] = [];
  for (const item of value) {
    if (typeof item !== 'object' || item === null) continue;
    const { type, code } = item as Record<string, unknown>;
    entries.push({ type: String(type ?? ''), code: String(code ?? '') });
  }
  return entries;
}
