// Ink colours and the mapping of foreign colours (pasted CSS colours, font colours) onto them.

export const INK_COLORS = ['red', 'orange', 'yellow', 'green', 'blue', 'purple', 'gray'] as const;
export type InkColor = (typeof INK_COLORS)[number];

export function isInkColor(value: unknown): value is InkColor {
  return typeof value === 'string' && (INK_COLORS as readonly string[]).includes(value);
}

const NAMED: Readonly<Record<string, string>> = {
  red: '#ff0000',
  darkred: '#8b0000',
  crimson: '#dc143c',
  orange: '#ffa500',
  darkorange: '#ff8c00',
  yellow: '#ffff00',
  gold: '#ffd700',
  green: '#008000',
  darkgreen: '#006400',
  lime: '#00ff00',
  teal: '#008080',
  blue: '#0000ff',
  navy: '#000080',
  royalblue: '#4169e1',
  purple: '#800080',
  violet: '#ee82ee',
  magenta: '#ff00ff',
  fuchsia: '#ff00ff',
  brown: '#a52a2a',
  maroon: '#800000',
  gray: '#808080',
  grey: '#808080',
};

function rgbOf(color: string): [number, number, number] | null {
  const value = color.trim().toLowerCase();
  const named = NAMED[value];
  if (named !== undefined) return rgbOf(named);
  let m = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/.exec(value);
  if (m) return [m[1]!, m[2]!, m[3]!].map((h) => parseInt(h + h, 16)) as [number, number, number];
  m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/.exec(value);
  if (m) return [m[1]!, m[2]!, m[3]!].map((h) => parseInt(h, 16)) as [number, number, number];
  m = /^rgba?\(\s*(\d+(?:\.\d+)?)\s*[,\s]\s*(\d+(?:\.\d+)?)\s*[,\s]\s*(\d+(?:\.\d+)?)\s*(?:[,/]\s*[\d.]+%?\s*)?\)$/.exec(value);
  if (m) return [m[1]!, m[2]!, m[3]!].map((c) => Math.min(255, Number(c))) as [number, number, number];
  return null;
}

/** The ink nearest to a CSS colour, or null for greys, near-black, near-white and unknown text. */
export function inkFromColor(color: string): InkColor | null {
  const rgb = rgbOf(color);
  if (!rgb) return null;
  const [r, g, b] = rgb.map((c) => c / 255) as [number, number, number];
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const lightness = (max + min) / 2;
  const delta = max - min;
  const saturation = delta === 0 ? 0 : delta / (1 - Math.abs(2 * lightness - 1));
  if (saturation < 0.25 || lightness < 0.08 || lightness > 0.94) return null;
  let hue: number;
  if (max === r) hue = 60 * (((g - b) / delta) % 6);
  else if (max === g) hue = 60 * ((b - r) / delta + 2);
  else hue = 60 * ((r - g) / delta + 4);
  if (hue < 0) hue += 360;
  if (hue < 15 || hue >= 330) return 'red';
  if (hue < 40) return 'orange';
  if (hue < 70) return 'yellow';
  if (hue < 170) return 'green';
  if (hue < 255) return 'blue';
  return 'purple';
}
