// Toasts: one short message at a time at the bottom of the window. A new one replaces the one
// shown; it stays 5 seconds, 8 with an action ("Undo", "Open"). Framework-free; the host
// renders it.

export const TOAST_MS = 5_000;
export const TOAST_WITH_ACTION_MS = 8_000;

export interface ToastAction {
  label: string;
  run(): void;
}

export interface Toast {
  id: number;
  text: string;
  action: ToastAction | null;
}

export interface ToastOptions {
  action?: ToastAction;
}

export interface Toasts {
  show(text: string, options?: ToastOptions): void;
  dismiss(id?: number): void;
  /** Holds the timer while the pointer or focus is on the toast. */
  hold(on: boolean): void;
  subscribe(listener: () => void): () => void;
  current(): Toast | null;
}

export interface ToastTimers {
  set(run: () => void, ms: number): unknown;
  clear(timer: unknown): void;
}

const realTimers: ToastTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
};

export function createToasts(timers: ToastTimers = realTimers): Toasts {
  let toast: Toast | null = null;
  let nextId = 1;
  let timer: unknown;
  let held = false;
  const listeners = new Set<() => void>();
  const emit = () => {
    for (const listener of [...listeners]) listener();
  };
  const schedule = () => {
    timers.clear(timer);
    if (!toast || held) return;
    const id = toast.id;
    timer = timers.set(() => dismiss(id), toast.action ? TOAST_WITH_ACTION_MS : TOAST_MS);
  };
  function dismiss(id?: number): void {
    if (!toast || (id !== undefined && toast.id !== id)) return;
    timers.clear(timer);
    toast = null;
    emit();
  }
  return {
    show(text, options) {
      toast = { id: nextId++, text, action: options?.action ?? null };
      schedule();
      emit();
    },
    dismiss,
    hold(on) {
      if (held === on) return;
      held = on;
      schedule();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    current: () => toast,
  };
}
