// The attachments kept for offline use: the list of ready files sent to /_shell/offline (once
// per real change, a second after the last one), the status read back every 2 seconds while
// downloads run (about every 30 seconds when all is settled), and the sidebar's line about it.
import type { Attachment } from '../data/records';
import type { SyncState } from '../data/snapshot';
import { sendToOrigin } from '../data/transport';
import { formatSize } from '../editor/size';
import type { Language } from '../i18n/language';
import { translate } from '../i18n/texts';

export interface OfflineStatus {
  total: number;
  ready: number;
  failed: number;
  bytesTotal: number;
  bytesReady: number;
  waiting: boolean;
}

export const OFFLINE_PATH = '/_shell/offline';
export const POST_DELAY_MS = 1_000;
export const POLL_MS = 2_000;
/** Ticks between reads while nothing is pending. */
export const SETTLED_EVERY = 15;

const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null);

export function readOfflineStatus(value: unknown): OfflineStatus | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  const total = count(v.total);
  const ready = count(v.ready);
  const failed = count(v.failed);
  if (total === null || ready === null || failed === null) return null;
  return { total, ready, failed, bytesTotal: count(v.bytesTotal) ?? 0, bytesReady: count(v.bytesReady) ?? 0, waiting: v.waiting === true };
}

export interface OfflineLine {
  text: string;
  tooltip: string;
}

export function offlineLine(status: OfflineStatus | null, lang: Language): OfflineLine | null {
  if (!status || status.total === 0) return null;
  const tooltip = translate(lang, 'files.offlineSize', {
    ready: formatSize(status.bytesReady, lang),
    total: formatSize(status.bytesTotal, lang),
  });
  if (status.total - status.ready - status.failed > 0) {
    const text =
      translate(lang, 'files.offlineLine', { ready: String(status.ready), total: String(status.total) }) +
      (status.waiting ? translate(lang, 'files.offlineWaiting') : '');
    return { text, tooltip };
  }
  if (status.failed > 0) {
    return { text: translate(lang, 'files.offlineMissing') + translate(lang, 'files.offlineFiles', { n: status.failed }), tooltip };
  }
  return null;
}

export interface OfflineFileRef {
  id: string;
  sha256: string;
  mime: string;
  size: number;
}

export function wantedFiles(attachments: readonly Attachment[]): OfflineFileRef[] {
  return attachments
    .filter((a) => a.status === 'ready')
    .map((a) => ({ id: a.id, sha256: a.sha256, mime: a.mime, size: a.sizeBytes }));
}

export interface OfflineSource {
  getSnapshot(): { attachments: readonly Attachment[]; sync: SyncState };
  subscribe(listener: () => void): () => void;
}

export interface OfflineTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const realTimers: OfflineTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
};

export interface OfflineFiles {
  status(): OfflineStatus | null;
  subscribe(listener: () => void): () => void;
  stop(): void;
}

export function startOfflineFiles(
  source: OfflineSource,
  options: { fetch?: typeof fetch; timers?: OfflineTimers } = {},
): OfflineFiles {
  const timers = options.timers ?? realTimers;
  const listeners = new Set<() => void>();
  let status: OfflineStatus | null = null;
  let lastList: readonly Attachment[] | null = null;
  let complete = false;
  let signature = '';
  let postTimer: unknown = null;
  let tick = 0;
  let stopped = false;

  async function call(method: 'GET' | 'POST', body?: unknown): Promise<void> {
    try {
      const answer = await sendToOrigin(
        OFFLINE_PATH,
        {
          method,
          headers: body === undefined ? {} : { 'content-type': 'application/json' },
          body: body === undefined ? null : JSON.stringify(body),
        },
        options.fetch,
      );
      if (!answer.ok || stopped) return;
      const next = readOfflineStatus(await answer.json());
      if (!next) return;
      status = next;
      for (const listener of listeners) listener();
    } catch {
      // The previous status stays; a failed list is sent again only when the list changes.
    }
  }

  function look(): void {
    const { attachments, sync } = source.getSnapshot();
    const synced = sync.kind === 'synced';
    if (attachments === lastList && (complete || !synced)) return;
    lastList = attachments;
    if (synced) complete = true;
    const files = wantedFiles(attachments);
    const next = JSON.stringify([complete, files.map((f) => `${f.id}:${f.sha256}`)]);
    if (next === signature) return;
    signature = next;
    if (postTimer !== null) timers.clearTimeout(postTimer);
    postTimer = timers.setTimeout(() => {
      postTimer = null;
      void call('POST', { files, complete });
    }, POST_DELAY_MS);
  }

  const poll = timers.setInterval(() => {
    tick++;
    const settled = status !== null && status.ready + status.failed >= status.total && !status.waiting;
    if (settled && tick % SETTLED_EVERY !== 0) return;
    void call('GET');
  }, POLL_MS);
  const unsubscribe = source.subscribe(look);
  look();

  return {
    status: () => status,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    stop() {
      stopped = true;
      unsubscribe();
      timers.clearInterval(poll);
      if (postTimer !== null) timers.clearTimeout(postTimer);
    },
  };
}
