// The rows of a long list that are in view, plus a margin: lists render only those, so that ten
// thousand notes open as fast as ten. Also marks the start-up milestone of the first list
// painted (kept or read; the page's timeline keeps only the first).
import { useLayoutEffect, useRef, useState } from 'react';

const OVERSCAN = 8;

export function useVisibleRows(count: number, rowHeight: number) {
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 1200 });

  useLayoutEffect(() => {
    const firstList = () => performance.getEntriesByName('fq:list', 'mark').length === 0;
    if (firstList()) {
      requestAnimationFrame(() => setTimeout(() => firstList() && performance.mark('fq:list'), 0));
    }
    const element = scroller.current;
    if (!element) return;
    const measure = () => setView({ top: element.scrollTop, height: element.clientHeight || 1200 });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    element.addEventListener('scroll', measure, { passive: true });
    return () => {
      observer.disconnect();
      element.removeEventListener('scroll', measure);
    };
  }, []);

  const first = Math.max(0, Math.floor(view.top / rowHeight) - OVERSCAN);
  const last = Math.min(count, Math.ceil((view.top + view.height) / rowHeight) + OVERSCAN);
  return { scroller, first, last };
}
