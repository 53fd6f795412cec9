// The one place toasts appear: bottom centre, one at a time, swiped down to dismiss.
import { useRef, useSyncExternalStore, type PointerEvent } from 'react';
import { useText } from '../../i18n/useText';
import type { Toasts } from './toasts';

const SWIPE_PX = 40;

export function ToastHost({ toasts }: { toasts: Toasts }) {
  const t = useText();
  const toast = useSyncExternalStore(toasts.subscribe, toasts.current, toasts.current);
  const drag = useRef<{ y: number; id: number } | null>(null);
  const element = useRef<HTMLDivElement>(null);

  const move = (offset: number) => {
    if (!element.current) return;
    element.current.style.transform = offset > 0 ? `translateY(${offset}px)` : '';
    element.current.style.opacity = offset > 0 ? String(Math.max(0.2, 1 - offset / 120)) : '';
  };
  const onPointerDown = (e: PointerEvent) => {
    if ((e.target as HTMLElement).closest('button')) return;
    if (!toast) return;
    drag.current = { y: e.clientY, id: toast.id };
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: PointerEvent) => {
    if (drag.current) move(e.clientY - drag.current.y);
  };
  const onPointerUp = (e: PointerEvent) => {
    const start = drag.current;
    drag.current = null;
    move(0);
    if (start && e.clientY - start.y > SWIPE_PX) toasts.dismiss(start.id);
  };

  return (
    <div className="toast-area" aria-live="polite">
      {toast && (
        <div
          key={toast.id}
          ref={element}
          className="toast"
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={() => {
            drag.current = null;
            move(0);
          }}
          onMouseEnter={() => toasts.hold(true)}
          onMouseLeave={() => toasts.hold(false)}
          onFocus={() => toasts.hold(true)}
          onBlur={() => toasts.hold(false)}
        >
          <span className="toast-text" role="alert">
            {toast.text}
          </span>
          {toast.action && (
            <button
              type="button"
              className="toast-action"
              onClick={() => {
                toast.action!.run();
                toasts.dismiss(toast.id);
              }}
            >
              {toast.action.label}
            </button>
          )}
          <button
            type="button"
            className="toast-close"
            aria-label={t('toast.dismiss')}
            onClick={() => toasts.dismiss(toast.id)}
          >
            ×
          </button>
        </div>
      )}
    </div>
  );
}
