// One chapter shown in its frame: sandboxed without scripts (nothing in it runs, even what the
// sanitiser might have missed), laid out in pages or as a scroll, and moved page by page. The
// frame is same-origin so that the reader can measure it and answer its clicks.
import type { PreparedChapter } from './chapter';
import { fitPage, layoutFor, readerStyle, type ChapterLayout, type ShownTheme } from './layout';
import { locateOccurrence } from './search';
import type { ReaderSettings } from './settings';

export const FRAME_SANDBOX = 'allow-same-origin';
const STYLE_ID = 'fq-reader-style';

export interface PagerEvents {
  /** A click that is not on a link, at x of the area's width. */
  click(x: number, width: number): void;
  internalLink(target: string): void;
  externalLink(href: string): void;
  wheel(event: WheelEvent): void;
  swipe(dx: number, dy: number): void;
  /** The scroll position changed by the user (scroll layout). */
  scrolled(): void;
  /** Scrolling on past the end (1) or the start (-1) of a scrolled chapter. */
  overscroll(direction: 1 | -1): void;
}

export interface ShowOptions {
  settings: ReaderSettings;
  theme: ShownTheme;
  /** Where to open: a fraction of the chapter, or an element id. */
  fraction?: number;
  fragment?: string;
}

function painted(win: Window): Promise<void> {
  return new Promise((resolve) => win.requestAnimationFrame(() => resolve()));
}

export class Pager {
  readonly frame: HTMLIFrameElement;
  /** Takes the pointer, the wheel and the focus for the chapter (see attach). */
  readonly layer: HTMLDivElement;
  private chapter: PreparedChapter | null = null;
  private layout: ChapterLayout | null = null;
  private page = 0;
  private pageCount = 1;
  /**
   * The place the reader chose (by turning, a link, the slider), as a fraction of the chapter.
   * Reflows go back to it rather than to the page they land on, which would drift a little
   * with every change of size or settings.
   */
  private anchor = 0;
  private generation = 0;
  private detach: (() => void) | null = null;

  constructor(
    private readonly area: HTMLElement,
    private readonly events: PagerEvents,
  ) {
    this.frame = area.ownerDocument.createElement('iframe');
    this.frame.setAttribute('sandbox', FRAME_SANDBOX);
    this.frame.className = 'reader-frame';
    this.frame.tabIndex = -1;
    this.layer = area.ownerDocument.createElement('div');
    this.layer.className = 'reader-layer';
    this.layer.tabIndex = 0;
    this.layer.setAttribute('role', 'group');
    area.append(this.frame, this.layer);
  }

  get doc(): Document | null {
    return this.frame.contentDocument;
  }

  get paged(): boolean {
    return this.layout?.kind === 'paged' && !this.chapter?.size;
  }

  get pages(): { page: number; count: number } {
    return { page: this.page, count: this.pageCount };
  }

  private size() {
    return { width: this.area.clientWidth || 1, height: this.area.clientHeight || 1 };
  }

  private style(settings: ReaderSettings, theme: ShownTheme): string {
    if (this.chapter?.size) return `html{background:#fff}`;
    const { width, height } = this.size();
    this.layout = layoutFor(settings.layout, this.chapter?.scrolls ?? false, width, height);
    return readerStyle(settings, theme, this.layout);
  }

  /** Shows a chapter; resolves once it is laid out and painted at the asked place. */
  async show(chapter: PreparedChapter, options: ShowOptions): Promise<void> {
    const generation = ++this.generation;
    this.detach?.();
    this.detach = null;
    this.chapter = chapter;
    const style = `<style id="${STYLE_ID}">${this.style(options.settings, options.theme)}</style>`;
    const loaded = new Promise<void>((resolve) => this.frame.addEventListener('load', () => resolve(), { once: true }));
    this.frame.srcdoc = chapter.html.replace('</head>', `${style}</head>`);
    await loaded;
    if (generation !== this.generation) return;
    this.placeFrame();
    this.attach();
    await this.fontsReady();
    this.measure();
    if (options.fragment) this.goToFragment(options.fragment);
    else this.goToFraction(options.fraction ?? 0);
    await painted(this.frame.contentWindow ?? window);
  }

  private async fontsReady(): Promise<void> {
    const fonts = this.doc?.fonts;
    if (!fonts) return;
    // A book font still loading would change the page count after we counted.
    await Promise.race([fonts.ready, new Promise((r) => setTimeout(r, 1500))]);
  }

  /** Applies new settings or a new area size to the shown chapter, keeping the place. */
  restyle(settings: ReaderSettings, theme: ShownTheme): void {
    const doc = this.doc;
    if (!doc || !this.chapter) return;
    const fraction = this.paged ? this.anchor : this.fraction();
    const style = doc.getElementById(STYLE_ID);
    if (style) style.textContent = this.style(settings, theme);
    this.placeFrame();
    this.measure();
    this.goToFraction(fraction);
  }

  private placeFrame(): void {
    const { width, height } = this.size();
    const frame = this.frame.style;
    const fixed = this.chapter?.size;
    if (fixed) {
      const fit = fitPage(fixed, width, height);
      Object.assign(frame, {
        width: `${fixed.width}px`,
        height: `${fixed.height}px`,
        transform: `scale(${fit.scale})`,
        transformOrigin: '0 0',
        left: `${fit.left}px`,
        top: `${fit.top}px`,
      });
    } else {
      Object.assign(frame, { width: '100%', height: '100%', transform: '', left: '0', top: '0' });
    }
  }

  private scroller(): Element | null {
    return this.doc?.scrollingElement ?? this.doc?.documentElement ?? null;
  }

  private rtl(): boolean {
    const root = this.doc?.documentElement;
    return !!root && this.frame.contentWindow?.getComputedStyle(root).direction === 'rtl';
  }

  private measure(): void {
    const scroller = this.scroller();
    if (!scroller || !this.paged) {
      this.pageCount = 1;
      this.page = 0;
      return;
    }
    const { width } = this.size();
    // A last page holding only its first column is still a page; the allowance absorbs rounding.
    this.pageCount = Math.max(1, Math.ceil(scroller.scrollWidth / width - 0.02));
    this.page = Math.min(this.page, this.pageCount - 1);
  }

  /** Where the reader is within the chapter, 0 to 1. */
  fraction(): number {
    if (this.paged) return this.anchor;
    const scroller = this.scroller();
    if (!scroller) return 0;
    const range = scroller.scrollHeight - scroller.clientHeight;
    return range > 0 ? Math.min(1, scroller.scrollTop / range) : 0;
  }

  private showPage(page: number): void {
    const scroller = this.scroller();
    if (!scroller) return;
    this.page = Math.max(0, Math.min(this.pageCount - 1, page));
    const { width } = this.size();
    scroller.scrollLeft = (this.rtl() ? -1 : 1) * this.page * width;
  }

  goToPage(page: number): void {
    this.showPage(page);
    this.anchor = this.pageCount > 1 ? this.page / this.pageCount : 0;
  }

  goToFraction(fraction: number): void {
    this.anchor = Math.min(1, Math.max(0, fraction));
    if (this.paged) {
      // A small allowance so that a page's own fraction lands on that page again.
      this.showPage(Math.floor(this.anchor * this.pageCount + 1e-6));
      return;
    }
    const scroller = this.scroller();
    if (scroller) scroller.scrollTop = this.anchor * (scroller.scrollHeight - scroller.clientHeight);
  }

  /** Turns within the chapter; false at its end (or start), where the reader changes chapter. */
  turn(step: 1 | -1): boolean {
    if (this.paged) {
      const next = this.page + step;
      if (next < 0 || next >= this.pageCount) return false;
      this.goToPage(next);
      return true;
    }
    const scroller = this.scroller();
    if (!scroller) return false;
    const max = scroller.scrollHeight - scroller.clientHeight;
    if ((step > 0 && scroller.scrollTop >= max - 1) || (step < 0 && scroller.scrollTop <= 0)) return false;
    scroller.scrollTop += step * Math.max(40, scroller.clientHeight - 48);
    return true;
  }

  /** The page (or scroll position) that shows an element. */
  private reveal(node: Node, rect: DOMRect | null): void {
    const scroller = this.scroller();
    if (!scroller || !rect) return;
    if (this.paged) {
      const { width } = this.size();
      const left = this.rtl() ? -rect.right - scroller.scrollLeft + width : rect.left + scroller.scrollLeft;
      this.goToPage(Math.floor((left + 1) / width));
    } else {
      (node instanceof Element ? node : node.parentElement)?.scrollIntoView({ block: 'start' });
    }
  }

  goToFragment(fragment: string): boolean {
    const el = this.doc?.getElementById(fragment) ?? this.doc?.getElementsByName(fragment)[0] ?? null;
    if (!el) return false;
    this.reveal(el, el.getBoundingClientRect());
    return true;
  }

  /** Where an element of the chapter lies, 0 to 1 (for naming the place by the contents). */
  fractionOf(fragment: string): number | null {
    const el = this.doc?.getElementById(fragment);
    const scroller = this.scroller();
    if (!el || !scroller) return null;
    const rect = el.getBoundingClientRect();
    if (this.paged) {
      const { width } = this.size();
      return Math.floor((rect.left + scroller.scrollLeft + 1) / width) / this.pageCount;
    }
    const range = scroller.scrollHeight - scroller.clientHeight;
    return range > 0 ? Math.min(1, (rect.top + scroller.scrollTop) / range) : 0;
  }

  /** Selects the n-th occurrence of a query and turns to it. */
  selectOccurrence(query: string, occurrence: number): boolean {
    const doc = this.doc;
    const found = doc?.body ? locateOccurrence(doc.body, query, occurrence) : null;
    if (!doc || !found) return false;
    const range = doc.createRange();
    range.setStart(found.startNode, found.startOffset);
    range.setEnd(found.endNode, found.endOffset);
    const selection = doc.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
    this.reveal(found.startNode, range.getClientRects()[0] ?? range.getBoundingClientRect());
    return true;
  }

  /**
   * Input reaches the chapter through a layer of the reader's own over the frame: an engine that
   * runs no script in the frame may also run no listener there, even one the reader added.
   */
  private attach(): void {
    const doc = this.doc;
    const win = this.frame.contentWindow;
    if (!doc || !win) return;
    const layer = this.layer;
    const inFrame = (event: { clientX: number; clientY: number }) => {
      const rect = this.frame.getBoundingClientRect();
      const scale = this.chapter?.size ? rect.width / this.chapter.size.width || 1 : 1;
      return { x: (event.clientX - rect.left) / scale, y: (event.clientY - rect.top) / scale };
    };
    const linkAt = (event: { clientX: number; clientY: number }) => {
      const { x, y } = inFrame(event);
      return doc.elementFromPoint(x, y)?.closest('[data-fq-link], a') ?? null;
    };
    // Text is still selected by dragging over it, and copied, as if the pointer were in the frame.
    let drag: { x: number; y: number; start: Range | null; moved: boolean } | null = null;
    const caretAt = (event: MouseEvent): Range | null => {
      const { x, y } = inFrame(event);
      return doc.caretRangeFromPoint?.(x, y) ?? null;
    };
    const onDown = (event: MouseEvent) => {
      if (event.button !== 0) return;
      drag = { x: event.clientX, y: event.clientY, start: caretAt(event), moved: false };
      if (!event.shiftKey) doc.getSelection()?.removeAllRanges();
    };
    const onDrag = (event: MouseEvent) => {
      if (!drag || !(event.buttons & 1)) return;
      if (!drag.moved && Math.hypot(event.clientX - drag.x, event.clientY - drag.y) < 4) return;
      drag.moved = true;
      const end = caretAt(event);
      const selection = doc.getSelection();
      if (drag.start && end && selection) selection.setBaseAndExtent(drag.start.startContainer, drag.start.startOffset, end.startContainer, end.startOffset);
    };
    const onKeyCopy = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== 'c') return;
      const text = doc.getSelection()?.toString();
      if (!text) return;
      event.preventDefault();
      void navigator.clipboard?.writeText(text).catch(() => {});
    };
    const onClick = (event: MouseEvent) => {
      const dragged = drag?.moved;
      drag = null;
      if (dragged) return;
      const link = linkAt(event);
      if (link) {
        event.preventDefault();
        const target = link.getAttribute('data-fq-target');
        const href = link.getAttribute('data-fq-href');
        if (target) this.events.internalLink(target);
        else if (href) this.events.externalLink(href);
        return;
      }
      const rect = this.area.getBoundingClientRect();
      this.events.click(event.clientX - rect.left, rect.width || 1);
    };
    const onMove = (event: MouseEvent) => {
      onDrag(event);
      layer.style.cursor = linkAt(event) ? 'pointer' : '';
    };
    let lastTop = -1;
    const noteScroll = () => {
      const top = this.scroller()?.scrollTop ?? 0;
      if (top !== lastTop) {
        lastTop = top;
        this.events.scrolled();
      }
    };
    const scrollBy = (dy: number, event: { deltaY: number }) => {
      const scroller = this.scroller();
      if (!scroller) return;
      const max = scroller.scrollHeight - scroller.clientHeight;
      if (event.deltaY > 0 && scroller.scrollTop >= max - 1) this.events.overscroll(1);
      else if (event.deltaY < 0 && scroller.scrollTop <= 0) this.events.overscroll(-1);
      else {
        scroller.scrollTop += dy;
        noteScroll();
      }
    };
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      if (this.paged) {
        this.events.wheel(event);
        return;
      }
      const unit = event.deltaMode === 1 ? 40 : event.deltaMode === 2 ? (this.scroller()?.clientHeight ?? 400) : 1;
      scrollBy(event.deltaY * unit, event);
    };
    // In a scroll the vertical keys scroll the chapter, as they would with the focus in it.
    const onKey = (event: KeyboardEvent) => {
      if (this.paged || event.ctrlKey || event.altKey || event.metaKey) return;
      const scroller = this.scroller();
      if (!scroller) return;
      const page = Math.max(40, scroller.clientHeight - 48);
      const step = { ArrowDown: 40, ArrowUp: -40, ' ': event.shiftKey ? -page : page, End: scroller.scrollHeight }[event.key];
      if (step === undefined) return;
      event.preventDefault();
      scrollBy(step, { deltaY: step });
    };
    let touch: { x: number; y: number; top: number } | null = null;
    const onTouchStart = (event: TouchEvent) => {
      const t = event.touches[0];
      touch = t ? { x: t.clientX, y: t.clientY, top: this.scroller()?.scrollTop ?? 0 } : null;
    };
    const onTouchMove = (event: TouchEvent) => {
      const t = event.touches[0];
      const scroller = this.scroller();
      if (this.paged || !touch || !t || !scroller) return;
      event.preventDefault();
      scroller.scrollTop = touch.top - (t.clientY - touch.y);
      noteScroll();
    };
    const onTouchEnd = (event: TouchEvent) => {
      const t = event.changedTouches[0];
      if (touch && t && this.paged) this.events.swipe(t.clientX - touch.x, t.clientY - touch.y);
      touch = null;
    };
    // The scroll bar, left uncovered in a scroll, moves the chapter without telling anyone.
    const poll = win.setInterval(() => {
      if (!this.paged) noteScroll();
    }, 400);
    layer.classList.toggle('reader-layer-scroll', !this.paged);
    layer.addEventListener('mousedown', onDown);
    layer.addEventListener('click', onClick);
    layer.addEventListener('keydown', onKeyCopy);
    layer.addEventListener('mousemove', onMove);
    layer.addEventListener('wheel', onWheel, { passive: false });
    layer.addEventListener('keydown', onKey);
    layer.addEventListener('touchstart', onTouchStart, { passive: true });
    layer.addEventListener('touchmove', onTouchMove, { passive: false });
    layer.addEventListener('touchend', onTouchEnd);
    this.detach = () => {
      win.clearInterval(poll);
      layer.removeEventListener('mousedown', onDown);
      layer.removeEventListener('click', onClick);
      layer.removeEventListener('keydown', onKeyCopy);
      layer.removeEventListener('mousemove', onMove);
      layer.removeEventListener('wheel', onWheel);
      layer.removeEventListener('keydown', onKey);
      layer.removeEventListener('touchstart', onTouchStart);
      layer.removeEventListener('touchmove', onTouchMove);
      layer.removeEventListener('touchend', onTouchEnd);
    };
  }

  focus(): void {
    this.layer.focus({ preventScroll: true });
  }

  destroy(): void {
    this.generation++;
    this.detach?.();
    this.frame.remove();
    this.layer.remove();
  }
}
