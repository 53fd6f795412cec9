import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createToasts } from './toasts';

describe('toasts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('shows one at a time, a new one replacing the old, for 5 s or 8 s with an action', () => {
    const toasts = createToasts();
    const seen = vi.fn();
    toasts.subscribe(() => seen(toasts.current()?.text ?? null));
    toasts.show('first');
    toasts.show('second', { action: { label: 'Undo', run: () => {} } });
    expect(toasts.current()?.text).toBe('second');
    vi.advanceTimersByTime(5_000);
    expect(toasts.current()?.text).toBe('second');
    vi.advanceTimersByTime(3_000);
    expect(toasts.current()).toBeNull();
    toasts.show('plain');
    vi.advanceTimersByTime(4_999);
    expect(toasts.current()?.text).toBe('plain');
    vi.advanceTimersByTime(1);
    expect(seen.mock.calls.map((c) => c[0])).toEqual(['first', 'second', null, 'plain', null]);
  });

  it('holds while pointed at, and a dismissal of an older toast leaves the new one', () => {
    const toasts = createToasts();
    toasts.show('old');
    const oldId = toasts.current()!.id;
    toasts.show('new');
    toasts.dismiss(oldId);
    expect(toasts.current()?.text).toBe('new');
    toasts.hold(true);
    vi.advanceTimersByTime(60_000);
    expect(toasts.current()?.text).toBe('new');
    toasts.hold(false);
    vi.advanceTimersByTime(5_000);
    expect(toasts.current()).toBeNull();
  });
});
