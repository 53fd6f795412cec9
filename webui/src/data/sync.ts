// Sync control beside the data store: connects the sync-engine client with the connector,
// follows its status and the upload queue, and writes the sync state and queue view into the
// store's snapshot.
//
//   const sync = createSyncControl({ store, engine: db });
//   sync.connectWith(createConnector({ client, device, control: sync }));
//   await sync.flushBeforeSignOut();   // -> changes still queued
import type { PowerSyncBackendConnector } from '@powersync/common';
import type { ApiError } from './api';
import type { MovedEntry, RejectedEntry } from './connector';
import type { StoreDatabase } from './database';
import type { QueueError, QueueNotice } from './snapshot';
import type { DataStore } from './store';
import {
  countQueue,
  deriveSyncState,
  lastErrorShown,
  lastSyncTime,
  movedNotice,
  queueView,
  rejectedError,
  stopFor,
  QUEUE_QUERY,
  type EngineStatus,
  type QueueCount,
  type SyncStop,
} from './syncState';

/** The sync-engine client as the control uses it (the web client's database). */
export interface SyncEngine extends Pick<StoreDatabase, 'watchWithCallback' | 'getAll'> {
  connect(connector: PowerSyncBackendConnector): Promise<void>;
  disconnect(): Promise<void>;
  disconnectAndClear(): Promise<void>;
  registerListener(listener: { statusChanged?: (status: EngineStatus) => void }): () => void;
  readonly currentStatus: EngineStatus;
}

export interface SyncControl {
  connectWith(connector: PowerSyncBackendConnector): void;
  fatal(error: ApiError): void;
  rejected(entries: readonly RejectedEntry[]): void;
  moved(entries: readonly MovedEntry[]): void;
  retrySync(): Promise<void>;
  retryQueue(): Promise<void>;
  /** Waits for the upload queue to empty; returns the changes still queued. */
  flushBeforeSignOut(limitMs?: number): Promise<number>;
  /** Disconnects and empties the local database. */
  signOut(): Promise<void>;
  readonly stopped: SyncStop | null;
}

export const QUEUE_THROTTLE_MS = 100;
export const FLUSH_LIMIT_MS = 8_000;
export const FLUSH_POLL_MS = 250;

export interface SyncControlOptions {
  store: Pick<DataStore, 'updateStatus' | 'onClose'>;
  engine: SyncEngine;
  now?: () => Date;
  /** navigator.onLine, or undefined when the platform cannot tell. */
  online?: () => boolean | undefined;
  /** Calls back when the platform's network state changes; returns the unsubscribe. */
  onNetworkChange?: (callback: () => void) => () => void;
  flushPollMs?: number;
  log?: Pick<Console, 'error'>;
}

function browserOnline(): boolean | undefined {
  return typeof navigator !== 'undefined' && typeof navigator.onLine === 'boolean'
    ? navigator.onLine
    : undefined;
}

function browserNetworkChange(callback: () => void): () => void {
  if (typeof window === 'undefined') return () => {};
  window.addEventListener('online', callback);
  window.addEventListener('offline', callback);
  return () => {
    window.removeEventListener('online', callback);
    window.removeEventListener('offline', callback);
  };
}

export function createSyncControl(options: SyncControlOptions): SyncControl {
  const { store, engine } = options;
  const now = options.now ?? (() => new Date());
  const online = options.online ?? browserOnline;
  const log = options.log ?? console;
  const pollMs = options.flushPollMs ?? FLUSH_POLL_MS;

  let status: EngineStatus = engine.currentStatus;
  let count: QueueCount = { total: 0, notes: [], other: [] };
  let stop: SyncStop | null = null;
  let mark: Date | null = null;
  let otherError: QueueError | null = null;
  let notice: QueueNotice | null = null;
  let connector: PowerSyncBackendConnector | null = null;
  let shownKey = '';

  function refresh(): void {
    const at = now();
    const last = lastSyncTime(status.lastSyncedAt, mark);
    const sync = deriveSyncState({ status, pending: count.total, stop, online: online(), lastSyncedAt: last, now: at });
    const queue = queueView(
      count,
      last,
      lastErrorShown({ stopped: stop !== null, status, other: otherError, now: at }),
      notice,
    );
    // Status events arrive often; the screens only hear about a visible change.
    const key = JSON.stringify([
      sync,
      queue.lastSyncedAt,
      queue.notes,
      queue.other,
      queue.lastError?.message,
      queue.lastError?.reason,
      queue.notice,
    ]);
    if (key === shownKey) return;
    shownKey = key;
    store.updateStatus({ sync, queue });
  }

  const unsubscribeStatus = engine.registerListener({
    statusChanged: (next) => {
      status = next;
      refresh();
    },
  });

  const watch = new AbortController();
  engine.watchWithCallback(
    QUEUE_QUERY,
    [],
    {
      onResult: (result) => {
        const before = count.total;
        count = countQueue(result.array);
        // A finished upload counts as a synchronisation even when nothing was downloaded.
        if (before > 0 && count.total === 0 && status.connected) mark = now();
        refresh();
      },
      onError: (error) => log.error('[sync] queue count', error),
    },
    { signal: watch.signal, throttleMs: QUEUE_THROTTLE_MS, tables: ['ps_crud'] },
  );
  const unsubscribeNetwork = (options.onNetworkChange ?? browserNetworkChange)(refresh);

  store.onClose(() => {
    watch.abort();
    unsubscribeStatus();
    unsubscribeNetwork();
  });

  async function queued(): Promise<number> {
    const rows = await engine.getAll<{ n: number }>('SELECT count(*) AS n FROM ps_crud');
    return Number(rows[0]?.n ?? 0);
  }

  function connect(): void {
    if (!connector || stop) return;
    engine.connect(connector).catch((error: unknown) => log.error('[sync] connect', error));
  }

  const control: SyncControl = {
    connectWith(next) {
      connector = next;
      connect();
    },
    fatal(error) {
      if (stop) return;
      stop = stopFor(error);
      refresh();
      // Not awaited: this runs inside the client's own credential fetch.
      setTimeout(() => {
        engine.disconnect().catch((e: unknown) => log.error('[sync] disconnect', e));
      }, 0);
    },
    rejected(entries) {
      if (entries.length === 0) return;
      otherError = rejectedError(entries, now());
      refresh();
    },
    moved(entries) {
      notice = movedNotice(entries, now()) ?? notice;
      refresh();
    },
    async retrySync() {
      if (!connector || stop) return;
      await engine.disconnect();
      connect();
    },
    async retryQueue() {
      // Attachment uploads join here once they exist; their errors are the only other kind.
      otherError = null;
      refresh();
      if (!stop) await control.retrySync();
    },
    async flushBeforeSignOut(limitMs = FLUSH_LIMIT_MS) {
      const deadline = Date.now() + limitMs;
      let left = await queued();
      while (left > 0 && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, Math.min(pollMs, Math.max(0, deadline - Date.now()))));
        left = await queued();
      }
      if (left === 0) await engine.disconnect();
      return left;
    },
    async signOut() {
      await engine.disconnectAndClear();
    },
    get stopped() {
      return stop;
    },
  };
  refresh();
  return control;
}

/** The control of a database still opening: calls wait for it (sign-out, retries) or are
 *  passed on once it is there. */
export function syncControlWhenOpen(open: Promise<SyncControl>): SyncControl {
  let control: SyncControl | null = null;
  void open.then(
    (opened) => (control = opened),
    () => {},
  );
  const later = (call: (opened: SyncControl) => void) => {
    void open.then(call, () => {});
  };
  return {
    connectWith: (connector) => later((c) => c.connectWith(connector)),
    fatal: (error) => later((c) => c.fatal(error)),
    rejected: (entries) => later((c) => c.rejected(entries)),
    moved: (entries) => later((c) => c.moved(entries)),
    retrySync: () => open.then((c) => c.retrySync()),
    retryQueue: () => open.then((c) => c.retryQueue()),
    flushBeforeSignOut: (limitMs) => open.then((c) => c.flushBeforeSignOut(limitMs)),
    signOut: () => open.then((c) => c.signOut()),
    get stopped() {
      return control?.stopped ?? null;
    },
  };
}
