// Pure parts of the sync status: the state shown by the indicator, the last synchronisation
// time, the queue grouped by note and kind, the last error with its reason, and "ago" texts.
import { getLanguage, type Language } from '../i18n/language';
import { translate, type TextKey } from '../i18n/texts';
import { ApiError } from './api';
import type { QueueError, QueueNotice, QueueView, SyncState } from './snapshot';

/** What the sync-engine client reports, as far as the state needs it. */
export interface EngineStatus {
  connected: boolean;
  hasSynced?: boolean | undefined;
  lastSyncedAt?: Date | undefined;
  dataFlowStatus: {
    uploading?: boolean | undefined;
    downloading?: boolean | undefined;
    uploadError?: Error | undefined;
    downloadError?: Error | undefined;
  };
}

export interface SyncStop {
  message: string;
  code: string;
}

export interface StateInput {
  status: EngineStatus;
  pending: number;
  stop: SyncStop | null;
  /** navigator.onLine; undefined when the platform cannot tell. */
  online: boolean | undefined;
  lastSyncedAt: Date | null;
  now: Date;
}

export function deriveSyncState(input: StateInput): SyncState {
  const { status, pending, stop } = input;
  if (stop) return { kind: 'error', message: stop.message, code: stop.code };
  const flow = status.dataFlowStatus;
  if (status.connected) {
    if (pending > 0) return { kind: 'syncing', pending };
    if (flow.uploading || flow.downloading || !status.hasSynced) return { kind: 'syncing', pending: 0 };
    return { kind: 'synced', at: input.lastSyncedAt ?? input.now };
  }
  if (flow.uploadError || flow.downloadError) {
    return { kind: 'error', message: translate(getLanguage(), 'error.network') };
  }
  return input.online === false ? { kind: 'offline' } : { kind: 'syncing', pending: 0 };
}

/** The stop by the service for a 401/403 from the token route. */
export function stopFor(error: unknown, lang: Language = getLanguage()): SyncStop {
  const revoked = error instanceof ApiError && error.status === 403;
  return revoked
    ? { message: translate(lang, 'sync.deviceRemoved'), code: 'device_revoked' }
    : { message: translate(lang, 'sync.signInAgain'), code: 'signed_out' };
}

/** The later of the client's last-synced time and the local mark. */
export function lastSyncTime(engine: Date | undefined, mark: Date | null): Date | null {
  if (!engine) return mark;
  if (!mark) return engine;
  return engine.getTime() >= mark.getTime() ? engine : mark;
}

// --- queue -------------------------------------------------------------------------------

/**
 * Queued writes grouped by table and note. For "notes" the note is the row id; for the tables
 * that belong to a note, the `note_id` inside the written data.
 */
export const QUEUE_QUERY = `
  SELECT json_extract(data, '$.type') AS type,
         CASE json_extract(data, '$.type')
           WHEN 'notes' THEN json_extract(data, '$.id')
           WHEN 'note_updates' THEN json_extract(data, '$.data.note_id')
           WHEN 'note_tags' THEN json_extract(data, '$.data.note_id')
           WHEN 'attachments' THEN json_extract(data, '$.data.note_id')
           WHEN 'note_shares' THEN json_extract(data, '$.data.note_id')
           WHEN 'reminders' THEN json_extract(data, '$.data.note_id')
         END AS note_id,
         count(*) AS n
    FROM ps_crud
   GROUP BY 1, 2`;

export interface QueueRow {
  readonly type?: unknown;
  readonly note_id?: unknown;
  readonly n?: unknown;
}

export type QueueKind = 'notebooks' | 'tags' | 'searches' | 'shortcuts' | 'settings' | 'other';

const KIND_OF_TABLE: Readonly<Record<string, QueueKind>> = {
  notebooks: 'notebooks',
  notebook_shares: 'notebooks',
  tags: 'tags',
  note_tags: 'tags',
  saved_searches: 'searches',
  shortcuts: 'shortcuts',
  preferences: 'settings',
  profiles: 'settings',
};

export const KIND_TEXT: Readonly<Record<QueueKind, TextKey>> = {
  notebooks: 'sync.kind.notebooks',
  tags: 'sync.kind.tags',
  searches: 'sync.kind.searches',
  shortcuts: 'sync.kind.shortcuts',
  settings: 'sync.kind.settings',
  other: 'sync.kind.other',
};

export interface QueueCount {
  total: number;
  notes: { noteId: string; count: number }[];
  other: { kind: string; count: number }[];
}

export function countQueue(rows: readonly QueueRow[]): QueueCount {
  const notes = new Map<string, number>();
  const kinds = new Map<QueueKind, number>();
  let total = 0;
  for (const row of rows) {
    const n = Number(row.n);
    if (!Number.isFinite(n) || n <= 0) continue;
    total += n;
    if (typeof row.note_id === 'string' && row.note_id !== '') {
      notes.set(row.note_id, (notes.get(row.note_id) ?? 0) + n);
      continue;
    }
    const type = typeof row.type === 'string' ? row.type : '';
    const kind = Object.hasOwn(KIND_OF_TABLE, type) ? (KIND_OF_TABLE[type] ?? 'other') : 'other';
    kinds.set(kind, (kinds.get(kind) ?? 0) + n);
  }
  return {
    total,
    notes: [...notes].map(([noteId, count]) => ({ noteId, count })),
    other: [...kinds].map(([kind, count]) => ({ kind, count })),
  };
}

// --- errors ------------------------------------------------------------------------------

const TIMEOUT_WORDS = /timeout|time out|timed out/i;
const NETWORK_WORDS = /network|fetch|offline|ERR_INTERNET/i;

function statusOf(error: unknown): number | undefined {
  if (error instanceof ApiError) return error.status;
  if (typeof error === 'object' && error !== null) {
    const status = (error as { status?: unknown }).status;
    if (typeof status === 'number' && Number.isFinite(status)) return status;
  }
  return undefined;
}

/** Why a call failed, in words for the sync panel. */
export function reasonText(error: unknown, lang: Language = getLanguage()): string {
  const name = error instanceof Error ? error.name : '';
  const message =
    error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  if (name === 'TimeoutError' || TIMEOUT_WORDS.test(message)) return translate(lang, 'sync.reason.timeout');
  const status = statusOf(error);
  if (status !== undefined) {
    if (status >= 500 || message === '' || message === 'error') {
      return translate(lang, 'sync.reason.status', { status: String(status) });
    }
    return `${message} (${status})`;
  }
  if (name === 'NetworkError' || NETWORK_WORDS.test(message)) return translate(lang, 'sync.reason.network');
  if (message !== '') return message;
  return translate(lang, 'sync.reason.unknown');
}

/** The error of refused changes: not retryable, the service's rows win. */
export function rejectedError(
  entries: readonly { code: string }[],
  at: Date,
  lang: Language = getLanguage(),
): QueueError {
  const codes = [...new Set(entries.map((e) => e.code))];
  return {
    message: translate(lang, 'sync.refused', { n: entries.length }),
    reason: `${codes.join(', ')} — ${translate(lang, 'sync.keptServerVersion')}`,
    at,
    retryable: false,
  };
}

/** Notes the service kept in the default notebook because their notebook was deleted elsewhere. */
export function movedNotice(
  entries: readonly { type: string }[],
  at: Date,
  lang: Language = getLanguage(),
): QueueNotice | null {
  const notes = entries.filter((e) => e.type === 'notes').length;
  return notes === 0 ? null : { message: translate(lang, 'sync.movedToDefault', { n: notes }), at };
}

export function lastErrorShown(input: {
  stopped: boolean;
  status: EngineStatus;
  other: QueueError | null;
  now: Date;
  lang?: Language;
}): QueueError | null {
  if (input.stopped) return null;
  const lang = input.lang ?? getLanguage();
  const { uploadError, downloadError } = input.status.dataFlowStatus;
  if (uploadError || downloadError) {
    return {
      message: translate(lang, uploadError ? 'sync.sendFailed' : 'sync.receiveFailed'),
      reason: reasonText(uploadError ?? downloadError, lang),
      at: input.now,
      retryable: true,
    };
  }
  return input.other;
}

export function queueView(
  count: QueueCount,
  lastSyncedAt: Date | null,
  lastError: QueueError | null,
  notice: QueueNotice | null = null,
): QueueView {
  return { lastSyncedAt, notes: count.notes, other: count.other, files: [], lastError, notice };
}

// --- "ago" -------------------------------------------------------------------------------

const dateFormats = new Map<Language, Intl.DateTimeFormat>();

function dateFormat(lang: Language): Intl.DateTimeFormat {
  let format = dateFormats.get(lang);
  if (!format) {
    format = new Intl.DateTimeFormat(lang, {
      day: 'numeric',
      month: 'short',
      hour: '2-digit',
      minute: '2-digit',
    });
    dateFormats.set(lang, format);
  }
  return format;
}

export function agoText(at: Date, now: Date, lang: Language = getLanguage()): string {
  const seconds = Math.max(0, (now.getTime() - at.getTime()) / 1000);
  if (seconds < 45) return translate(lang, 'ago.now');
  const minutes = Math.max(1, Math.round(seconds / 60));
  if (minutes < 60) return translate(lang, 'ago.minutes', { n: String(minutes) });
  const hours = Math.round(minutes / 60);
  if (hours < 24) return translate(lang, 'ago.hours', { n: String(hours) });
  const text = dateFormat(lang).format(at);
  // Russian short months end with a dot ("дек."); the first one is dropped.
  return lang === 'ru' ? text.replace('.', '') : text;
}
