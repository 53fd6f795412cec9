// Reading progress weighted by the chapters' sizes in bytes, and its inverse for the slider.
import type { Place } from './settings';

export const SLIDER_MAX = 1000;

function weights(sizes: readonly number[]): number[] {
  // A book whose files report no sizes still moves evenly through its chapters.
  return sizes.some((s) => s > 0) ? sizes.map((s) => Math.max(0, s)) : sizes.map(() => 1);
}

export function progressOf(sizes: readonly number[], place: Place): number {
  const w = weights(sizes);
  const total = w.reduce((a, b) => a + b, 0);
  if (!total) return 0;
  const before = w.slice(0, place.index).reduce((a, b) => a + b, 0);
  return Math.min(1, Math.max(0, (before + (w[place.index] ?? 0) * place.fraction) / total));
}

export function placeAt(sizes: readonly number[], progress: number): Place {
  const w = weights(sizes);
  const total = w.reduce((a, b) => a + b, 0);
  const target = Math.min(1, Math.max(0, progress)) * total;
  let before = 0;
  for (let index = 0; index < w.length; index++) {
    const size = w[index]!;
    if (target < before + size || index === w.length - 1) {
      return { index, fraction: size ? Math.min(1, Math.max(0, (target - before) / size)) : 0 };
    }
    before += size;
  }
  return { index: 0, fraction: 0 };
}

export const percentOf = (progress: number) => Math.floor(progress * 100);

export interface TocMark {
  label: string;
  index: number;
  /** Where in its chapter the entry points (0 for the chapter's start). */
  at: number;
}

/** The name of the place: the last table-of-contents entry reached, or null. */
export function chapterName(marks: readonly TocMark[], place: Place): string | null {
  let name: string | null = null;
  for (const mark of marks) {
    if (mark.index < place.index || (mark.index === place.index && mark.at <= place.fraction + 1e-6)) name = mark.label;
  }
  return name;
}
