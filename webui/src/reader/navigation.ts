// How keys, clicks, swipes and the wheel move through a book.
import type { ReaderLayout } from './settings';

export type Turn = 'forward' | 'back' | 'first';

export interface KeyInput {
  key: string;
  shiftKey?: boolean;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
}

/** The turn a key asks for, or null for keys the reader leaves alone. */
export function turnForKey(input: KeyInput, layout: ReaderLayout, direction: 'ltr' | 'rtl'): Turn | null {
  if (input.ctrlKey || input.altKey || input.metaKey) return null;
  const ahead = direction === 'rtl' ? 'ArrowLeft' : 'ArrowRight';
  const behind = direction === 'rtl' ? 'ArrowRight' : 'ArrowLeft';
  if (input.key === 'Home') return 'first';
  if (input.key === 'PageDown' || input.key === ahead) return 'forward';
  if (input.key === 'PageUp' || input.key === behind) return 'back';
  // In a scroll the vertical keys scroll.
  if (layout === 'scroll') return null;
  if (input.key === 'ArrowDown' || (input.key === ' ' && !input.shiftKey)) return 'forward';
  if (input.key === 'ArrowUp' || (input.key === ' ' && input.shiftKey)) return 'back';
  return null;
}

/** A click in the outer quarter of the page turns it. */
export function turnForClick(x: number, width: number, direction: 'ltr' | 'rtl'): Turn | null {
  const right = x >= width * 0.75;
  const left = x <= width * 0.25;
  if (!right && !left) return null;
  return right === (direction === 'ltr') ? 'forward' : 'back';
}

/** A horizontal swipe of at least 50 pixels and 1.5 times its vertical movement turns. */
export function turnForSwipe(dx: number, dy: number, direction: 'ltr' | 'rtl'): Turn | null {
  if (Math.abs(dx) < 50 || Math.abs(dx) < 1.5 * Math.abs(dy)) return null;
  // Swiping to the left brings the next page of a left-to-right book.
  return dx < 0 === (direction === 'ltr') ? 'forward' : 'back';
}

export const WHEEL_STEP = 4;
export const WHEEL_INTERVAL = 350;
export const SCROLL_CHAPTER_INTERVAL = 800;

/** Turns at most once per interval; anything in between is swallowed. */
export function rateLimiter(interval: number, now: () => number = () => performance.now()) {
  let last = -Infinity;
  return (): boolean => {
    const at = now();
    if (at - last < interval) return false;
    last = at;
    return true;
  };
}

/** The wheel in paged mode: a page per notch of at least 4, at most every 350 ms. */
export function wheelTurner(now?: () => number) {
  const allow = rateLimiter(WHEEL_INTERVAL, now);
  return (deltaX: number, deltaY: number): Turn | null => {
    const delta = Math.abs(deltaY) >= Math.abs(deltaX) ? deltaY : deltaX;
    if (Math.abs(delta) < WHEEL_STEP || !allow()) return null;
    return delta > 0 ? 'forward' : 'back';
  };
}
