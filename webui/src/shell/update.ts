// Application updates as the web UI sees them: the status of /_shell/update, read while a view
// shows it (every second during a download or an installation, else every minute), the banner
// it makes, the status line of Settings, and the version the user put off with "Later".
import { sendToOrigin } from '../data/transport';
import type { Language } from '../i18n/language';
import { translate, type TextKey } from '../i18n/texts';

export type UpdatePhase = 'idle' | 'checking' | 'downloading' | 'installing';

export interface UpdateStatus {
  current: string;
  phase: UpdatePhase;
  /** "available", "upToDate", "offline", "failed", "packageManager", or anything else: nothing to say. */
  last: string;
  /** Time of the last successful check (ms since 1970), if any. */
  checkedAt: number | null;
  availableVersion: string | null;
  received: number;
  total: number | null;
}

const PHASES: readonly string[] = ['idle', 'checking', 'downloading', 'installing'];
export const BUSY_POLL_MS = 1_000;
export const IDLE_POLL_MS = 60_000;
export const DISMISSED_KEY = 'notes:update-dismissed';

function timeOf(value: unknown): number | null {
  if (typeof value !== 'number' && typeof value !== 'string') return null;
  const ms = new Date(value).getTime();
  return Number.isFinite(ms) ? ms : null;
}

function count(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : null;
}

export function readUpdateStatus(value: unknown): UpdateStatus | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.current !== 'string' || typeof v.phase !== 'string' || !PHASES.includes(v.phase)) return null;
  const available = v.available as { version?: unknown } | null | undefined;
  return {
    current: v.current,
    phase: v.phase as UpdatePhase,
    last: typeof v.last === 'string' ? v.last : 'none',
    checkedAt: timeOf(v.checkedAt),
    availableVersion: available && typeof available.version === 'string' ? available.version : null,
    received: count(v.received) ?? 0,
    total: count(v.total),
  };
}

/** A copy installed by the system's package manager is updated by it, never by the application. */
export function updatesByPackageManager(status: UpdateStatus | null): boolean {
  return status?.last === 'packageManager';
}

/** The text key of the idle status line, or null when there is nothing to say. */
export function updateLineKey(status: UpdateStatus): TextKey | null {
  if (status.phase === 'checking') return 'update.checking';
  if (status.phase !== 'idle') return null;
  switch (status.last) {
    case 'packageManager':
      return 'update.packageManager';
    case 'upToDate':
      return 'update.upToDate';
    case 'offline':
      return 'update.offline';
    case 'failed':
      return 'update.failed';
    case 'available':
      return status.availableVersion === null ? null : 'update.available';
    default:
      return null;
  }
}

export type BannerView =
  | { kind: 'downloading'; percent: number | null }
  | { kind: 'installing' }
  | { kind: 'available'; version: string };

/** What the banner at the top of the window shows; null hides it. */
export function bannerView(status: UpdateStatus | null, dismissed: string | null): BannerView | null {
  const version = status?.availableVersion;
  if (!status || !version) return null;
  if (status.phase === 'downloading') {
    const percent = status.total ? Math.min(100, Math.floor((status.received / status.total) * 100)) : null;
    return { kind: 'downloading', percent };
  }
  if (status.phase === 'installing') return { kind: 'installing' };
  if (version === dismissed && status.phase === 'idle') return null;
  return { kind: 'available', version };
}

export function bannerText(view: BannerView, lang: Language): string {
  switch (view.kind) {
    case 'downloading':
      return view.percent === null
        ? translate(lang, 'frame.update.downloading')
        : translate(lang, 'frame.update.downloadingPercent', { p: String(view.percent) });
    case 'installing':
      return translate(lang, 'frame.update.installing');
    case 'available':
      return translate(lang, 'update.available', { version: view.version });
  }
}

const DAY_MS = 86_400_000;
const formats = new Map<string, Intl.DateTimeFormat>();

function format(lang: Language, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${lang}:${JSON.stringify(options)}`;
  let f = formats.get(key);
  if (!f) formats.set(key, (f = new Intl.DateTimeFormat(lang, options)));
  return f;
}

function localDay(date: Date): number {
  return Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()) / DAY_MS;
}

/** "today at 09:30", "yesterday at 09:30", "3 Dec at 09:30", "3 Dec 2023 at 09:30". */
export function checkedWhen(at: number, now: Date, lang: Language): string {
  const date = new Date(at);
  const time = format(lang, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(date);
  const days = localDay(now) - localDay(date);
  if (days === 0) return translate(lang, 'frame.update.today', { time });
  if (days === 1) return translate(lang, 'frame.update.yesterday', { time });
  const sameYear = date.getFullYear() === now.getFullYear();
  const day = format(lang, sameYear ? { day: 'numeric', month: 'short' } : { day: 'numeric', month: 'short', year: 'numeric' })
    .format(date)
    .replace(/\s*г\.?$/u, '')
    .replace(/\./g, '');
  return translate(lang, 'frame.update.onDay', { date: day, time });
}

/** The status line of the Settings section; null when there is nothing to say. */
export function statusLine(status: UpdateStatus, now: Date, lang: Language): string | null {
  const banner = status.phase === 'downloading' || status.phase === 'installing' ? bannerView(status, null) : null;
  if (banner) return bannerText(banner, lang);
  if (status.phase === 'idle' && status.last === 'upToDate' && status.checkedAt !== null) {
    return translate(lang, 'frame.update.upToDateChecked', { when: checkedWhen(status.checkedAt, now, lang) });
  }
  const key = updateLineKey(status);
  return key ? translate(lang, key, { version: status.availableVersion ?? '' }) : null;
}

/** GET, or POST with an action; null when the shell did not answer with a status. */
export async function callUpdate(action?: 'check' | 'install', fetchImpl?: typeof fetch): Promise<UpdateStatus | null> {
  try {
    const response = await sendToOrigin(
      '/_shell/update',
      action
        ? { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ action }) }
        : { method: 'GET' },
      fetchImpl,
    );
    if (!response.ok) return null;
    return readUpdateStatus(JSON.parse(await response.text()));
  } catch {
    return null;
  }
}

type KeyValue = Pick<Storage, 'getItem' | 'setItem'>;

export function readDismissed(storage: KeyValue | null): string | null {
  try {
    return storage?.getItem(DISMISSED_KEY) ?? null;
  } catch {
    return null;
  }
}

export function storeDismissed(storage: KeyValue | null, version: string): void {
  try {
    storage?.setItem(DISMISSED_KEY, version);
  } catch {
    // Postponed for this page only.
  }
}

export interface UpdateTimers {
  set(run: () => void, ms: number): unknown;
  clear(timer: unknown): void;
}

const realTimers: UpdateTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
};

export interface UpdatePoller {
  /** The last status the shell gave; null before the first answer. */
  status(): UpdateStatus | null;
  /** Polling runs while at least one listener is subscribed. */
  subscribe(listener: () => void): () => void;
  check(): Promise<void>;
  install(): Promise<void>;
}

export function createUpdatePoller(
  call: (action?: 'check' | 'install') => Promise<UpdateStatus | null> = callUpdate,
  timers: UpdateTimers = realTimers,
): UpdatePoller {
  let status: UpdateStatus | null = null;
  const listeners = new Set<() => void>();
  let timer: unknown;
  // Each start of polling gets a new round; answers of an older round schedule nothing.
  let round = 0;

  const emit = () => {
    for (const listener of [...listeners]) listener();
  };
  const take = (next: UpdateStatus | null) => {
    if (!next) return;
    status = next;
    emit();
  };
  const delay = () => (status?.phase === 'downloading' || status?.phase === 'installing' ? BUSY_POLL_MS : IDLE_POLL_MS);

  function poll(own: number): void {
    void call().then((next) => {
      if (own !== round || listeners.size === 0) return;
      take(next);
      timer = timers.set(() => poll(own), delay());
    });
  }

  function restart(): void {
    timers.clear(timer);
    round++;
    if (listeners.size > 0) poll(round);
  }

  return {
    status: () => status,
    subscribe(listener) {
      listeners.add(listener);
      if (listeners.size === 1) restart();
      return () => {
        listeners.delete(listener);
        if (listeners.size === 0) {
          timers.clear(timer);
          round++;
        }
      };
    },
    async check() {
      const before = status;
      if (before) take({ ...before, phase: 'checking' });
      // A failed call leaves the last status as it was.
      take((await call('check')) ?? before);
    },
    async install() {
      take(await call('install'));
      restart();
    },
  };
}
