// How a chapter is laid out in the reader's area, and the style the reader gives its frame.
import type { ReaderFont, ReaderLayout, ReaderSettings } from './settings';

/** The longest line the reader sets, in CSS pixels. */
export const MEASURE = 720;

export interface PagedLayout {
  kind: 'paged';
  columns: 1 | 2;
  /**
   * A column width a little under the share of each column: an engine makes no columns at all
   * for a count of one without a width, and the count then stretches them to fill the page.
   */
  columnWidth: number;
  gap: number;
  /** Space above and below the text of a page. */
  padding: number;
  /** Tallest an image, SVG or video may be. */
  mediaHeight: number;
}

export interface ScrollLayout {
  kind: 'scroll';
  sidePadding: number;
  mediaHeight: number;
}

export type ChapterLayout = PagedLayout | ScrollLayout;

export function pagedLayout(width: number, height: number): PagedLayout {
  const columns = width >= 1000 && width > 1.15 * height ? 2 : 1;
  const gap = Math.max(width < 600 ? 32 : 64, width / columns - MEASURE);
  const padding = Math.min(48, Math.max(16, height * 0.05));
  const columnWidth = Math.max(1, Math.floor(width / columns - gap) - 1);
  return { kind: 'paged', columns, columnWidth, gap, padding, mediaHeight: height - 2 * padding };
}

export function scrollLayout(width: number, height: number): ScrollLayout {
  return { kind: 'scroll', sidePadding: Math.max(16, (width - MEASURE) / 2), mediaHeight: height - 48 };
}

/** Vertical text and SVG pages scroll whatever the setting. */
export function layoutFor(setting: ReaderLayout, scrolls: boolean, width: number, height: number): ChapterLayout {
  return setting === 'paged' && !scrolls ? pagedLayout(width, height) : scrollLayout(width, height);
}

/** A fixed-layout page scaled to fit the area and centred in it. */
export function fitPage(page: { width: number; height: number }, width: number, height: number) {
  const scale = Math.min(width / page.width, height / page.height);
  return {
    scale,
    left: (width - page.width * scale) / 2,
    top: (height - page.height * scale) / 2,
  };
}

export type ShownTheme = 'light' | 'sepia' | 'dark';

export const THEME_COLOURS: Record<ShownTheme, { background: string; text: string; link: string } | null> = {
  light: null,
  sepia: { background: '#f4ecd8', text: '#4a3b2a', link: '#8a4b14' },
  dark: { background: '#1c1b1a', text: '#d9d5ce', link: '#8cb4ff' },
};

export const PAGE_BACKGROUND: Record<ShownTheme, string> = { light: '#ffffff', sepia: '#f4ecd8', dark: '#1c1b1a' };

const FONT_STACKS: Record<Exclude<ReaderFont, 'book'>, string> = {
  serif: 'Georgia, "Noto Serif", "DejaVu Serif", "Times New Roman", serif',
  sans: '"Inter Variable", "Noto Sans", "DejaVu Sans", Arial, sans-serif',
};

/**
 * The reader's own style for a chapter's frame. It comes after the book's styles, so its
 * important rules decide the layout, the theme's colours and the chosen font.
 */
export function readerStyle(settings: Pick<ReaderSettings, 'font' | 'size'>, theme: ShownTheme, layout: ChapterLayout): string {
  const rules: string[] = [`html{font-size:${settings.size}% !important;-webkit-text-size-adjust:none}`];
  const media = `img,svg,video{max-width:100%;max-height:${Math.floor(layout.mediaHeight)}px;object-fit:contain;box-sizing:border-box}`;
  if (layout.kind === 'paged') {
    const { columns, columnWidth, gap, padding } = layout;
    rules.push(
      'html{height:100vh !important;margin:0 !important;padding:0 !important;overflow:hidden !important}',
      `body{box-sizing:border-box !important;height:100vh !important;margin:0 !important;` +
        `padding:${padding}px ${gap / 2}px !important;column-count:${columns} !important;` +
        `column-width:${columnWidth}px !important;` +
        `column-gap:${gap}px !important;column-fill:auto !important;overflow-wrap:break-word}`,
      media,
      'img,svg,video,figure,table{break-inside:avoid}',
    );
  } else {
    rules.push(
      'html{margin:0 !important;padding:0 !important}',
      `body{box-sizing:border-box !important;margin:0 !important;padding:24px ${layout.sidePadding}px !important;overflow-wrap:break-word}`,
      media,
    );
  }
  const colours = THEME_COLOURS[theme];
  if (colours) {
    rules.push(
      `html,body{background:${colours.background} !important;color:${colours.text} !important}`,
      `body *{color:inherit !important;background-color:transparent !important;border-color:currentColor !important}`,
      `a,a *{color:${colours.link} !important}`,
    );
  } else {
    rules.push('html{background:#fff}');
  }
  if (settings.font !== 'book') {
    rules.push(
      `body,body *{font-family:${FONT_STACKS[settings.font]} !important}`,
      'code,pre,kbd,samp,tt,code *,pre *{font-family:"JetBrains Mono Variable","DejaVu Sans Mono",monospace !important}',
    );
  }
  rules.push('::selection{background:rgba(255,200,0,.45)}');
  return rules.join('\n');
}

/** "auto" follows the application's theme. */
export function shownTheme(setting: ReaderSettings['theme'], appDark: boolean): ShownTheme {
  if (setting === 'auto') return appDark ? 'dark' : 'light';
  return setting;
}
