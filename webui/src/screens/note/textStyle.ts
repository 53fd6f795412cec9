// The note text's font and size, shared by the editor and the sample in Settings (which must
// not load the editor to show it).
import type { CSSProperties } from 'react';

const NOTE_SIZES: Readonly<Record<string, number>> = { small: 14, normal: 16, large: 18, xlarge: 20 };
const NOTE_FONTS: Readonly<Record<string, string>> = {
  sans: 'var(--font-sans)',
  serif: "'Iowan Old Style', 'Palatino Linotype', Georgia, serif",
  mono: 'var(--font-mono)',
};

/** The text's font and size as the preferences "editorFont" and "editorSize" choose them. */
export function textStyle(preferences: Readonly<Record<string, unknown>>): CSSProperties {
  const size = NOTE_SIZES[String(preferences.editorSize)] ?? NOTE_SIZES.normal!;
  const font = NOTE_FONTS[String(preferences.editorFont)] ?? NOTE_FONTS.sans!;
  return { '--note-size': `${size}px`, '--note-font': font } as CSSProperties;
}
