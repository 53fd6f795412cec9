// Reading transfers again while they run: the list while any is waiting or running, a single
// export until it is finished. Plain timers, so tests drive them with fake ones.
import { isImport } from './kinds';
import { isActive, type Transfer } from './records';

export const LIST_POLL_MS = 1_500;
export const EXPORT_POLL_MS = 1_000;

export interface ListPollerOptions {
  load(): Promise<Transfer[]>;
  onList(list: Transfer[]): void;
  onError(error: unknown): void;
  intervalMs?: number;
}

export interface ListPoller {
  /** Reads the list now (after a start, say), and polls again if anything runs. */
  refresh(): void;
  stop(): void;
}

export function pollTransferList(options: ListPollerOptions): ListPoller {
  const interval = options.intervalMs ?? LIST_POLL_MS;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let loading = false;
  let again = false;
  let stopped = false;
  let running = false;

  const schedule = () => {
    clearTimeout(timer);
    timer = running && !stopped ? setTimeout(read, interval) : undefined;
  };

  function read(): void {
    if (stopped) return;
    // One read at a time; a refresh asked for meanwhile reads once more after it.
    if (loading) {
      again = true;
      return;
    }
    loading = true;
    clearTimeout(timer);
    options.load().then(
      (list) => {
        if (stopped) return;
        running = list.some(isActive);
        options.onList(list);
      },
      (error: unknown) => {
        if (!stopped) options.onError(error);
      },
    ).finally(() => {
      loading = false;
      if (stopped) return;
      if (again) {
        again = false;
        read();
      } else schedule();
    });
  }

  read();
  return {
    refresh: read,
    stop() {
      stopped = true;
      clearTimeout(timer);
    },
  };
}

/** Imports that finished since they were last seen running, or since this device started them. */
export interface FinishWatcher {
  watch(id: string): void;
  finished(list: readonly Transfer[]): Transfer[];
}

export function createFinishWatcher(): FinishWatcher {
  const open = new Set<string>();
  return {
    watch: (id) => void open.add(id),
    finished(list) {
      const done: Transfer[] = [];
      for (const transfer of list) {
        if (isActive(transfer)) open.add(transfer.id);
        else if (open.delete(transfer.id) && transfer.status === 'done' && isImport(transfer.kind)) done.push(transfer);
      }
      return done;
    },
  };
}

export interface ExportPollOptions {
  get(id: string): Promise<Transfer>;
  onUpdate?(transfer: Transfer): void;
  signal?: AbortSignal;
  intervalMs?: number;
}

/** Reads the export every second until it is no longer waiting or running. */
export function pollExport(id: string, options: ExportPollOptions): Promise<Transfer> {
  const interval = options.intervalMs ?? EXPORT_POLL_MS;
  const { signal } = options;
  return new Promise((resolve, reject) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onAbort = () => {
      clearTimeout(timer);
      reject(signal?.reason ?? new DOMException('stopped', 'AbortError'));
    };
    if (signal?.aborted) return onAbort();
    signal?.addEventListener('abort', onAbort, { once: true });
    const finish = (run: () => void) => {
      signal?.removeEventListener('abort', onAbort);
      run();
    };
    const tick = () => {
      options.get(id).then(
        (transfer) => {
          if (signal?.aborted) return;
          options.onUpdate?.(transfer);
          if (isActive(transfer)) timer = setTimeout(tick, interval);
          else finish(() => resolve(transfer));
        },
        (error: unknown) => {
          if (!signal?.aborted) finish(() => reject(error));
        },
      );
    };
    timer = setTimeout(tick, interval);
  });
}
