// What the reader keeps in local storage: its settings under "epub-reader" and the reading
// position of each book under "epub-place:" + the attachment's SHA-256 (or its id).

export const SETTINGS_KEY = 'epub-reader';
export const PLACE_PREFIX = 'epub-place:';

export const LAYOUTS = ['paged', 'scroll'] as const;
export const THEMES = ['auto', 'light', 'sepia', 'dark'] as const;
export const FONTS = ['book', 'serif', 'sans'] as const;
export const SIZES = [70, 80, 90, 100, 110, 120, 135, 150, 175, 200] as const;

export type ReaderLayout = (typeof LAYOUTS)[number];
export type ReaderTheme = (typeof THEMES)[number];
export type ReaderFont = (typeof FONTS)[number];
export type ReaderSize = (typeof SIZES)[number];

export interface ReaderSettings {
  layout: ReaderLayout;
  theme: ReaderTheme;
  font: ReaderFont;
  size: ReaderSize;
}

export const DEFAULT_SETTINGS: ReaderSettings = { layout: 'paged', theme: 'auto', font: 'book', size: 100 };

export interface Place {
  index: number;
  fraction: number;
}

function parse(text: string | null): unknown {
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function oneOf<T>(values: readonly T[], value: unknown, fallback: T): T {
  return values.includes(value as T) ? (value as T) : fallback;
}

/** Settings from their stored text; anything missing or unknown takes its default. */
export function readSettings(text: string | null): ReaderSettings {
  const raw = parse(text);
  const value = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  return {
    layout: oneOf(LAYOUTS, value.layout, DEFAULT_SETTINGS.layout),
    theme: oneOf(THEMES, value.theme, DEFAULT_SETTINGS.theme),
    font: oneOf(FONTS, value.font, DEFAULT_SETTINGS.font),
    size: oneOf(SIZES, value.size, DEFAULT_SETTINGS.size),
  };
}

/** A stored position, or null when it is missing or not one. */
export function readPlace(text: string | null): Place | null {
  const raw = parse(text) as Partial<Place> | null;
  if (!raw || typeof raw !== 'object') return null;
  const { index, fraction } = raw;
  if (typeof index !== 'number' || !Number.isInteger(index) || index < 0) return null;
  if (typeof fraction !== 'number' || !Number.isFinite(fraction)) return null;
  return { index, fraction: Math.min(1, Math.max(0, fraction)) };
}

/** The next text size up or down, staying within the offered ones. */
export function stepSize(size: ReaderSize, step: 1 | -1): ReaderSize {
  const at = SIZES.indexOf(size);
  return SIZES[Math.min(SIZES.length - 1, Math.max(0, (at < 0 ? SIZES.indexOf(100) : at) + step))]!;
}

export interface ReaderStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function readerStorage(storage: ReaderStorage) {
  const safe = (write: () => void) => {
    try {
      write();
    } catch {
      // A full or refused storage keeps the reader working; only the memory is lost.
    }
  };
  return {
    settings: (): ReaderSettings => readSettings(storage.getItem(SETTINGS_KEY)),
    saveSettings: (settings: ReaderSettings) => safe(() => storage.setItem(SETTINGS_KEY, JSON.stringify(settings))),
    place: (book: string): Place | null => readPlace(storage.getItem(PLACE_PREFIX + book)),
    savePlace: (book: string, place: Place) => safe(() => storage.setItem(PLACE_PREFIX + book, JSON.stringify(place))),
  };
}
