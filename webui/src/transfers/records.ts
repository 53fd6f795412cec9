// The transfer record as the service sends it, read member by member: unknown members are
// ignored and absent ones take their defaults.
import { resolveServiceUrl } from '../data/api';

export type TransferStatus = 'queued' | 'running' | 'done' | 'failed' | 'expired';

export interface SkippedItem {
  title: string;
  reason: string;
}

export interface TransferStats {
  notes: number | null;
  noteId: string | null;
  notebookId: string | null;
  skipped: SkippedItem[];
}

export interface Transfer {
  id: string;
  kind: string;
  status: TransferStatus;
  /** Whole percent, 0 to 100. */
  progress: number;
  fileName: string | null;
  stats: TransferStats;
  error: string | null;
  createdAt: string;
  expiresAt: string | null;
  /** Ready to fetch: absolute, or a path on the local origin. */
  downloadUrl: string | null;
}

const STATUSES: readonly TransferStatus[] = ['queued', 'running', 'done', 'failed', 'expired'];

const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

function readSkipped(value: unknown): SkippedItem[] {
  if (!Array.isArray(value)) return [];
  const items: SkippedItem[] = [];
  for (const item of value) {
    if (typeof item !== 'object' || item === null) continue;
    const { title, reason } = item as Record<string, unknown>;
    items.push({ title: typeof title === 'string' ? title : '', reason: typeof reason === 'string' ? reason : '' });
  }
  return items;
}

function readStats(value: unknown): TransferStats {
  const s = typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  return {
    notes: typeof s.notes === 'number' && Number.isFinite(s.notes) ? s.notes : null,
    noteId: text(s.noteId),
    notebookId: text(s.notebookId),
    skipped: readSkipped(s.skipped),
  };
}

export function readTransfer(value: unknown): Transfer | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== 'string' || v.id === '') return null;
  const status = STATUSES.find((s) => s === v.status) ?? 'queued';
  const progress = typeof v.progress === 'number' && Number.isFinite(v.progress) ? Math.max(0, Math.min(100, Math.floor(v.progress))) : 0;
  const url = text(v.download_url);
  return {
    id: v.id,
    kind: typeof v.kind === 'string' ? v.kind : '',
    status,
    progress,
    fileName: text(v.file_name),
    stats: readStats(v.stats),
    error: text(v.error),
    createdAt: typeof v.created_at === 'string' ? v.created_at : '',
    expiresAt: text(v.expires_at),
    downloadUrl: url === null ? null : resolveServiceUrl(url),
  };
}

export function isActive(transfer: Pick<Transfer, 'status'>): boolean {
  return transfer.status === 'queued' || transfer.status === 'running';
}

/** Newest first; the service sends that order, but a list merged with a fresh start may not. */
export function newestFirst(list: readonly Transfer[]): Transfer[] {
  return [...list].sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
}
